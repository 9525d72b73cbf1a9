// Identity-card pictures of the right holders. A phone photo is megabytes and a
// right holder's record is replicated to every device, so a picked side is
// reduced as registration reduces its pictures, written to object storage as
// a file, and the record keeps only its name and URL (`ProofFile`), in the
// same shape whichever editor wrote it.
import { ImageCompressor } from '$lib/accounts/ImageCompressor';
import type { ProofFile } from './records';

export const notAPictureMessage = (name: string) => `文件"${name}"不是可读取的图片，请选择身份证照片`;

/** The file name for content now of `type`: a picture re-encoded as JPEG gets ".jpg". */
function nameFor(name: string, from: string, type: string): string {
	if (type === from || type !== 'image/jpeg') return name;
	const dot = name.lastIndexOf('.');
	return (dot > 0 ? name.slice(0, dot) : name) + '.jpg';
}

/**
 * The pending entry of a picked identity-card side: the reduced picture, its
 * data URL for the preview and the upload, and no URL yet. A file that is no
 * picture the page can read is refused with a message for the user.
 */
export async function compressIdCardPicture(file: File): Promise<ProofFile> {
	if (!file.type.startsWith('image/')) throw new Error(notAPictureMessage(file.name));
	let reduced: { base64: string; file: Blob };
	try {
		reduced = await ImageCompressor.compressAndToBase64(file);
	} catch {
		throw new Error(notAPictureMessage(file.name));
	}
	const type = reduced.file.type || file.type;
	const name = nameFor(file.name, file.type, type);
	return { file: new File([reduced.file], name, { type }), name, type, data: reduced.base64, url: '' };
}
