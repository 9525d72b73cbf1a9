/**
 * The reduced copy of a picture that registration sends to the business API:
 * at most 1920 px a side, JPEG quality 0.8, large PNGs re-encoded as JPEG, the
 * EXIF orientation applied, and the original kept when re-encoding would only
 * make it bigger.
 */
import Compressor from 'compressorjs';

export interface CompressionSettings {
  maxWidth: number;
  maxHeight: number;
  /** A PNG larger than this many bytes becomes a JPEG. */
  convertSize: number;
  quality: number;
  /** "auto" keeps the input's type. */
  mimeType: string;
  checkOrientation: boolean;
  /** Use the input itself when the result would be larger and nothing was scaled. */
  strict: boolean;
}

export const COMPRESSION_SETTINGS: Readonly<CompressionSettings> = Object.freeze({
  maxWidth: 1920,
  maxHeight: 1920,
  convertSize: 1_000_000,
  quality: 0.8,
  mimeType: 'auto',
  checkOrientation: true,
  strict: true,
});

export interface CompressedImage {
  /** Data URL of the result. */
  base64: string;
  file: File | Blob;
}

export const COMPRESSION_FAILED = '图片压缩失败: ';

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('读取图片失败'));
    reader.readAsDataURL(blob);
  });
}

function compress(file: File | Blob, settings: CompressionSettings): Promise<File | Blob> {
  return new Promise((resolve, reject) => {
    new Compressor(file, {
      ...settings,
      convertTypes: ['image/png'],
      success: resolve,
      error: reject,
    });
  });
}

export class ImageCompressor {
  static async compressAndToBase64(file: File | Blob, options: Partial<CompressionSettings> = {}): Promise<CompressedImage> {
    try {
      const result = await compress(file, { ...COMPRESSION_SETTINGS, ...options });
      return { base64: await readAsDataUrl(result), file: result };
    } catch (error) {
      const message = (error as { message?: unknown } | null)?.message;
      throw new Error(COMPRESSION_FAILED + (typeof message === 'string' ? message : String(error)));
    }
  }

  static createPreviewUrl(file: File | Blob): string {
    return URL.createObjectURL(file);
  }

  static revokePreviewUrl(url: string): void {
    if (url) URL.revokeObjectURL(url);
  }
}
