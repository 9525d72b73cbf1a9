// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';

const openDialog = vi.fn();
vi.mock('$lib/frame/host', () => ({ openDialog: (options: unknown) => openDialog(options), invoke: vi.fn() }));

const { folderOf, pickShapefile, SHP_FOLDER_KEY } = await import('./hostCalls');

function memoryStorage() {
	const items = new Map<string, string>();
	return { getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value) };
}

describe('shapefile dialog', () => {
	beforeEach(() => openDialog.mockReset());

	it('offers shapefiles first under a Chinese name and opens where the last file was picked', async () => {
		const storage = memoryStorage();
		openDialog.mockResolvedValueOnce('/data/林场/parcels.shp');
		expect(await pickShapefile(storage)).toBe('/data/林场/parcels.shp');
		const [first] = openDialog.mock.calls[0];
		expect(first.filters[0]).toEqual({ name: 'Shapefile 文件', extensions: ['shp'] });
		expect(first.filters.every((f: { name: string }) => /[\u4e00-\u9fff]/.test(f.name))).toBe(true);
		expect(first).toMatchObject({ multiple: false, directory: false });
		expect(first.defaultPath).toBeUndefined();

		// A cancelled dialog leaves the folder as it was.
		openDialog.mockResolvedValueOnce(null);
		expect(await pickShapefile(storage)).toBeNull();
		openDialog.mockResolvedValueOnce(['D:\\测绘\\二期\\b.shp']);
		expect(await pickShapefile(storage)).toBe('D:\\测绘\\二期\\b.shp');
		expect(openDialog.mock.calls.slice(1).map(([o]) => o.defaultPath)).toEqual(['/data/林场/', '/data/林场/']);
		expect(storage.getItem(SHP_FOLDER_KEY)).toBe('D:\\测绘\\二期\\');
	});

	it.each([
		['/data/a.shp', '/data/'],
		['C:\\a.shp', 'C:\\'],
		['D:/mixed\\dir/a.shp', 'D:/mixed\\dir/'],
		['a.shp', '']
	])('the folder of %s is %s', (path, folder) => {
		expect(folderOf(path)).toBe(folder);
	});
});
