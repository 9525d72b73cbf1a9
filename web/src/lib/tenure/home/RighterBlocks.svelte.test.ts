import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import { newRighterView, type IdCard, type ParcelView } from '../records';
import RighterBlocks from './RighterBlocks.svelte';

const PICTURE = 'data:image/jpeg;base64,/9j/AA==';
const STORED = 'http://127.0.0.1:9/vqz/vqz/righter_1_a/frontIdCard/front.jpg';

function shownSides(idCard: IdCard) {
	const righter = { ...newRighterView(1), righterId: 'righter_1_a', idCard };
	const row = { parcelId: 'parcel_1_a', examineState: 0, rejectReason: '', quanShuRen: [righter] } as unknown as ParcelView;
	const { container } = render(RighterBlocks, { props: { row, righter, agreementKeys: 'list', onshowAttachments: () => {} } });
	return [...container.querySelectorAll('img')].map((img) => [img.alt, img.getAttribute('src')]);
}

describe('RighterBlocks', () => {
	it.each([
		['a side the forms kept as a data URL', { frontIdCard: PICTURE, backIdCard: '' }, [['人像面', PICTURE]]],
		['a stored file', { frontIdCard: { name: 'front.jpg', url: STORED }, backIdCard: PICTURE }, [['人像面', STORED], ['国徽面', PICTURE]]],
		['none', {}, []]
	])('shows the identity card as the parcel detail does: %s', (_what, idCard: IdCard, shown) => {
		expect(shownSides(idCard)).toEqual(shown);
	});
});
