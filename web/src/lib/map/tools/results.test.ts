import { describe, expect, it } from 'vitest';
import type { Position } from 'geojson';
import { HostError } from '$lib/frame/host';
import { decideOutcome, featureLabel, INVALID_GEOJSON_TEXT, INVALID_SHAPE_TEXT, SHP_EXTRA_FEATURES_TEXT, SWALLOWED_OUTLINE_TEXT, UNREADABLE_FILE_TEXT, type Reply, type ResultInput } from './results';
import { GeometryJobs } from './jobs';
import type { OutlineFeature } from '../undoHistory';

const ring = (x: number, size = 1): Position[] => [[x, 0], [x + size, 0], [x + size, size], [x, size], [x, 0]];
const polygon = (x: number, properties: Record<string, unknown> = {}): OutlineFeature => ({
	type: 'Feature',
	properties,
	geometry: { type: 'Polygon', coordinates: [ring(x)] }
});
const fc = (...features: unknown[]) => JSON.stringify({ type: 'FeatureCollection', features });
const answered = (value: unknown): Reply => ({ status: 'answered', value });

const source = polygon(0, { id: 'p1', jUid: 'u1' });
const neighbour = polygon(5, { id: 'p2', jUid: 'u2' });
const multi = {
	type: 'Feature',
	properties: {},
	geometry: { type: 'MultiPolygon', coordinates: [[ring(0, 2), ring(0.5, 0.5)], [ring(9)]] }
};

const input = (over: Partial<ResultInput>): ResultInput => ({
	kind: 'trim',
	reply: answered(fc(polygon(0))),
	current: true,
	polygons: [neighbour],
	source,
	...over
});

describe('geometry answers', () => {
	it.each([
		['an empty answer', answered(''), INVALID_SHAPE_TEXT],
		['a collection without outlines', answered(fc()), INVALID_SHAPE_TEXT],
		['a malformed answer', answered('{not json'), INVALID_GEOJSON_TEXT],
		['an answer that is no collection', answered('{"type":"Feature"}'), INVALID_GEOJSON_TEXT],
		['a refused call', { status: 'failed', error: 'invalid args `szGeometry1` for command `difference`: missing' } as Reply, '几何计算失败：invalid args `szGeometry1` for command `difference`: missing'],
		['a failed call', { status: 'failed', error: new Error('boom') } as Reply, '几何计算失败：boom']
	])('%s puts the outline back with a message', (_what, reply, message) => {
		for (const kind of ['trim', 'expand', 'hole', 'fixOverlap'] as const) {
			expect(decideOutcome(input({ kind, reply }))).toMatchObject({ kind: 'rollback', message });
		}
	});

	it.each([
		['an empty answer', answered('')],
		['a malformed answer', answered('{not json')],
		['a failed read', { status: 'failed', error: new Error('not recognized as a supported file format') } as Reply],
		['a missing library', { status: 'failed', error: new HostError('native_unavailable', 'native library unavailable') } as Reply]
	])('an import with %s says the file could not be read', (_what, reply) => {
		expect(decideOutcome(input({ kind: 'readShp', source: null, reply }))).toMatchObject({ kind: 'rollback', message: UNREADABLE_FILE_TEXT });
	});

	it.each([
		['a cut-off file', new HostError('file_failed', 'shapefile 的图形文件（.shp）不完整：第 3 个图形（共 3 个）被截断')],
		['a file without longitude and latitude', new HostError('invalid_input', 'shapefile 的坐标不是经纬度：没有 .prj 文件的 shapefile 须用经纬度坐标')]
	])('an import of %s says what is wrong with it', (_what, error) => {
		expect(decideOutcome(input({ kind: 'readShp', source: null, reply: { status: 'failed', error } }))).toMatchObject({
			kind: 'rollback',
			message: `${UNREADABLE_FILE_TEXT}：${error.message}`
		});
	});

	it('a failed geometry call gives the library\'s reason', () => {
		const error = new HostError('geometry_failed', '图形无法处理：TopologyException: side location conflict');
		expect(decideOutcome(input({ kind: 'trim', reply: { status: 'failed', error } }))).toMatchObject({
			kind: 'rollback',
			message: '几何计算失败：图形无法处理：TopologyException: side location conflict'
		});
	});

	it('ignores an answer that arrives after the user moved on, even a failure', () => {
		const jobs = new GeometryJobs<string>();
		const early = jobs.begin('before trim');
		jobs.cancel();
		for (const reply of [answered(fc(polygon(0))), answered(''), { status: 'failed', error: 'x' } as Reply]) {
			expect(decideOutcome(input({ reply, current: early.isCurrent() }))).toEqual({ kind: 'stale' });
		}
		const late = jobs.begin('after');
		expect(late.isCurrent()).toBe(true);
		expect(jobs.pending).toBe(late);
		jobs.finish(late);
		expect(jobs.pending).toBeNull();
	});

	it('trim keeps the first polygon of a MultiPolygon, with the outline\'s own properties', () => {
		const out = decideOutcome(input({ reply: answered(fc(multi)) }));
		expect(out.kind).toBe('applied');
		if (out.kind !== 'applied') return;
		expect(out.current).toEqual({
			type: 'Feature',
			properties: { id: 'p1', jUid: 'u1' },
			geometry: { type: 'Polygon', coordinates: [ring(0, 2), ring(0.5, 0.5)] }
		});
		expect(out.polygons).toEqual([neighbour, out.current]);
		expect(out.repair).toBe(false);
	});

	it('a list answer stands for its first element', () => {
		const out = decideOutcome(input({ reply: answered(`[${fc(polygon(0))}]`) }));
		expect(out).toMatchObject({ kind: 'applied', current: { properties: { id: 'p1' } } });
	});

	it('expand joins the union with the outline\'s properties and asks for the overlap repair', () => {
		const out = decideOutcome(input({ kind: 'expand', reply: answered(fc(polygon(0, { other: 1 }))) }));
		expect(out).toMatchObject({ kind: 'applied', repair: true, current: { properties: { id: 'p1', jUid: 'u1', other: 1 } } });
	});

	it('a hole replaces its target in place', () => {
		const target = polygon(0, { id: 'p1', jUid: 'u1' });
		const out = decideOutcome(input({ kind: 'hole', source: target, polygons: [target, neighbour], reply: answered(fc(multi)) }));
		if (out.kind !== 'applied') throw new Error(out.kind);
		expect(out.polygons).toHaveLength(2);
		expect(out.polygons[0]).toBe(out.current);
		expect(out.current?.properties).toEqual({ id: 'p1', jUid: 'u1' });
		expect(out.polygons[1]).toBe(neighbour);
	});

	it('the overlap repair replaces the whole set, keeps split outlines whole and makes the first current', () => {
		const repaired = [multi, polygon(5, { id: 'p2' })];
		const out = decideOutcome(input({ kind: 'fixOverlap', source: null, reply: answered(fc(...repaired)) }));
		if (out.kind !== 'applied') throw new Error(out.kind);
		expect(out.polygons).toEqual(repaired);
		expect(out.current).toEqual(multi);
	});

	it('puts the new outline back when the repair leaves nothing of it, instead of reporting a neighbour', () => {
		// The repaired set keeps the input order: the new outline first, emptied when others cover it.
		const emptied = { type: 'Feature', properties: {}, geometry: null };
		const out = decideOutcome(input({ kind: 'fixOverlap', source: null, reply: answered(fc(emptied, polygon(5, { id: 'p2' }))) }));
		expect(out).toEqual({ kind: 'rollback', message: SWALLOWED_OUTLINE_TEXT });
	});

	it('an import keeps only the first outline, with its attributes, and says how many there were and which it took', () => {
		const a = polygon(0, { AREA: 12.5, 小地名: '杉木湾' });
		const b = polygon(3, { 小地名: '松树岭' });
		const out = decideOutcome(input({ kind: 'readShp', source: null, polygons: [], reply: answered(fc(a, b, polygon(6))) }));
		expect(out).toMatchObject({ kind: 'applied', polygons: [a], current: a, notice: '文件中有3个图形，已导入第1个（小地名：杉木湾），其余2个未导入' });
		const single = decideOutcome(input({ kind: 'readShp', source: null, polygons: [], reply: answered(fc(a)) }));
		expect(single).toMatchObject({ kind: 'applied', notice: undefined });
	});

	it.each([
		['a feature without attributes', {}, ''],
		['only empty attributes', { NAME: ' ', CODE: null }, ''],
		['a certificate number before the other attributes', { AREA: 3, 林权证: 'L-7' }, '林权证：L-7'],
		['the first filled attribute when none names it', { AREA: '', CODE: 42 }, 'CODE：42'],
		['a long value, cut', { NAME: '长'.repeat(40) }, `NAME：${'长'.repeat(30)}…`]
	])('names the feature taken by %s', (_, properties, expected) => {
		expect(featureLabel(polygon(0, properties))).toBe(expected);
	});

	it('an overlap repair shows only the new outline, not every parcel it answers with', () => {
		const out = decideOutcome(input({ kind: 'fixOverlap', source: null, reply: answered(fc(polygon(0), polygon(40, { id: 'p2' }))) }));
		expect(out).toMatchObject({ kind: 'applied', bounds: [0, 0, 1, 1] });
	});

	it('gives no box to fit when the answer reaches past longitude 180', () => {
		const wide = polygon(180.5);
		const out = decideOutcome(input({ reply: answered(fc(wide)) }));
		expect(out).toMatchObject({ kind: 'applied', bounds: null, rawBounds: [180.5, 0, 181.5, 1] });
		const fine = decideOutcome(input({ reply: answered(fc(polygon(0))) }));
		expect(fine).toMatchObject({ bounds: [0, 0, 1, 1] });
	});
});
