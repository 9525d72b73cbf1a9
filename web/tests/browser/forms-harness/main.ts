// Test-only page: the three parcel forms inside a small stand-in of the
// ownership panel, writing through the page's real tenure stores.
import { mount } from 'svelte';
import { registerStore } from '$lib/frame/stores';
import { exposeRenderer } from '../map-harness/exposeRenderer';
import Harness from './Harness.svelte';

const w = window as unknown as Record<string, any>;
exposeRenderer();

/** Reads a picture's pixel size in the page. */
function pictureSize(src: string): Promise<{ width: number; height: number }> {
	return new Promise((resolve, reject) => {
		const image = new Image();
		image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
		image.onerror = () => reject(new Error('not a picture'));
		image.src = src;
	});
}

w.__forms = {
	/** The identity-card reduction of a file made of the given bytes: what it gives, or the message it refuses with. */
	async compressIdCardPicture(base64: string, name: string, type: string) {
		const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
		// Loaded as the forms load it, when a side is first picked.
		const { compressIdCardPicture } = await import('$lib/tenure/idCardPictures');
		try {
			const entry = await compressIdCardPicture(new File([bytes], name, { type }));
			const file = entry.file!;
			return { name: entry.name, type: entry.type, fileName: file.name, size: file.size, dataType: entry.data!.slice(5, entry.data!.indexOf(';')), ...(await pictureSize(entry.data!)) };
		} catch (error) {
			return { error: (error as Error).message };
		}
	},
	mount(props: { projectInfo: Record<string, unknown> & { _id: string }; user: { uid: string; nickname: string } }) {
		registerStore.setUserInfo(props.user);
		mount(Harness, { target: document.getElementById('app')!, props });
	}
};
