/** Remembers which image addresses have already loaded so icons never flash. */
export class ImagePreloader {
  private readonly done = new Set<string>();

  constructor(private readonly createImage: () => HTMLImageElement = () => new Image()) {}

  /** The address once loaded, or "" for an empty address or a failed load; never rejects. */
  preload(url: string): Promise<string> {
    if (!url) return Promise.resolve('');
    if (this.done.has(url)) return Promise.resolve(url);
    return new Promise((resolve) => {
      const image = this.createImage();
      image.onload = () => {
        this.done.add(url);
        resolve(url);
      };
      image.onerror = () => resolve('');
      image.src = url;
    });
  }

  preloadAll(urls: readonly string[]): void {
    for (const url of urls) if (!this.done.has(url)) void this.preload(url);
  }

  clear(): void {
    this.done.clear();
  }
}
