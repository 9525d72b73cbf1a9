// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { choose, mergeRecords, type StoredRecord } from './merge';

const outline = (x: number) => ({ type: 'Feature', properties: { id: 'p1' }, geometry: { type: 'Polygon', coordinates: [[[x, 0], [1, 0], [1, 1], [x, 0]]] } });
const file = (name: string) => ({ name, url: `https://store/${name}` });

describe('mergeRecords', () => {
	const base = { _id: 'righter_1', _rev: '1-a', name: '张三', phone: '13800000001', fj: [file('a.png')], polygon: outline(0) };

	it.each([
		{
			case: 'a field changed here is applied onto the latest, one changed elsewhere is kept',
			mine: { ...base, name: '李四' },
			theirs: { ...base, _rev: '2-b', phone: '13900000002' },
			record: { _id: 'righter_1', _rev: '2-b', name: '李四', phone: '13900000002', fj: [file('a.png')], polygon: outline(0) },
			conflicts: [],
			changed: ['name']
		},
		{
			case: 'the same change on both sides is no conflict and writes nothing new',
			mine: { ...base, name: '李四' },
			theirs: { ...base, _rev: '2-b', name: '李四' },
			record: { ...base, _rev: '2-b', name: '李四' },
			conflicts: [],
			changed: []
		},
		{
			case: 'nested values are compared whole: a file added elsewhere is kept, an outline moved here is applied',
			mine: { ...base, polygon: outline(0.5) },
			theirs: { ...base, _rev: '2-b', fj: [file('a.png'), file('b.png')] },
			record: { ...base, _rev: '2-b', polygon: outline(0.5), fj: [file('a.png'), file('b.png')] },
			conflicts: [],
			changed: ['polygon']
		},
		{
			case: 'a field removed here stays removed; one added elsewhere stays',
			mine: { _id: 'righter_1', _rev: '1-a', name: '张三', fj: [file('a.png')], polygon: outline(0) },
			theirs: { ...base, _rev: '2-b', skyh: '农业银行' },
			record: { _id: 'righter_1', _rev: '2-b', name: '张三', fj: [file('a.png')], polygon: outline(0), skyh: '农业银行' },
			conflicts: [],
			changed: ['phone']
		},
		{
			case: 'the same field changed to different values is a conflict, and the record keeps the stored value',
			mine: { ...base, name: '李四', phone: '13700000003' },
			theirs: { ...base, _rev: '2-b', name: '王五' },
			record: { ...base, _rev: '2-b', name: '王五', phone: '13700000003' },
			conflicts: [{ field: 'name', base: '张三', mine: '李四', theirs: '王五' }],
			changed: ['phone']
		},
		{
			case: 'a file list changed on both sides differently is one conflict on the whole list',
			mine: { ...base, fj: [] },
			theirs: { ...base, _rev: '2-b', fj: [file('a.png'), file('c.png')] },
			record: { ...base, _rev: '2-b', fj: [file('a.png'), file('c.png')] },
			conflicts: [{ field: 'fj', base: [file('a.png')], mine: [], theirs: [file('a.png'), file('c.png')] }],
			changed: []
		},
		{
			case: 'removed here and changed elsewhere is a conflict',
			mine: { _id: 'righter_1', _rev: '1-a', name: '张三', fj: [file('a.png')], polygon: outline(0) },
			theirs: { ...base, _rev: '2-b', phone: '13900000002' },
			record: { ...base, _rev: '2-b', phone: '13900000002' },
			conflicts: [{ field: 'phone', base: '13800000001', mine: undefined, theirs: '13900000002' }],
			changed: []
		}
	])('$case', ({ mine, theirs, record, conflicts, changed }) => {
		const result = mergeRecords(base, mine, theirs);
		expect(result.record).toEqual(record);
		expect(result.conflicts).toEqual(conflicts);
		expect(result.changed.sort()).toEqual(changed.sort());
	});

	it('never merges bookkeeping fields: the latest id and revision, no conflicts list, whatever the sides hold', () => {
		const mine: StoredRecord = { ...base, _rev: '1-a', _conflicts: ['1-x'], _deleted: false, _revisions: { start: 1 }, name: '李四' };
		const theirs: StoredRecord = { ...base, _rev: '3-c', _conflicts: ['2-y'] };
		const { record, conflicts, changed } = mergeRecords(base, mine, theirs);
		expect(record).toEqual({ ...base, _rev: '3-c', name: '李四' });
		expect(conflicts).toEqual([]);
		expect(changed).toEqual(['name']);
	});

	it('leaves ignored fields at their latest value without a conflict', () => {
		const mine = { ...base, updatedAt: 5, name: '李四' };
		const theirs = { ...base, _rev: '2-b', updatedAt: 7 };
		const { record, conflicts } = mergeRecords({ ...base, updatedAt: 1 }, mine, theirs, { ignore: ['updatedAt'] });
		expect(record).toMatchObject({ updatedAt: 7, name: '李四' });
		expect(conflicts).toEqual([]);
	});

	it('without a known base, every field that differs is a conflict and equal ones are kept', () => {
		const { record, conflicts } = mergeRecords(null, { _id: 'x', name: '李四', phone: '1' }, { _id: 'x', _rev: '2-b', name: '王五', phone: '1' });
		expect(record).toEqual({ _id: 'x', _rev: '2-b', name: '王五', phone: '1' });
		expect(conflicts.map((c) => c.field)).toEqual(['name']);
	});

	it('applies a decision only while the stored value is still the one the user decided against', () => {
		const mine = { ...base, name: '李四', phone: '13700000003' };
		const seen = { ...base, _rev: '2-b', name: '王五', phone: '13900000002' };
		const first = mergeRecords(base, mine, seen);
		expect(first.conflicts.map((c) => c.field).sort()).toEqual(['name', 'phone']);
		const choices = choose(first.conflicts, (c) => (c.field === 'name' ? 'mine' : 'theirs'));

		const decided = mergeRecords(base, mine, seen, { choices });
		expect(decided.conflicts).toEqual([]);
		expect(decided.record).toMatchObject({ _rev: '2-b', name: '李四', phone: '13900000002' });
		expect(decided.changed).toEqual(['name']);

		// Changed once more elsewhere before the write: asked again, never overwritten unseen.
		const later = { ...seen, _rev: '3-c', name: '赵六' };
		const again = mergeRecords(base, mine, later, { choices });
		expect(again.conflicts).toEqual([{ field: 'name', base: '张三', mine: '李四', theirs: '赵六' }]);
		expect(again.record).toMatchObject({ _rev: '3-c', name: '赵六', phone: '13900000002' });
	});

	it('does not change the records it is given', () => {
		const mine = { ...base, name: '李四', fj: [file('b.png')] };
		const theirs = { ...base, _rev: '2-b', phone: '1' };
		const copies = [structuredClone(base), structuredClone(mine), structuredClone(theirs)];
		const { record } = mergeRecords(base, mine, theirs);
		(record.fj as unknown[]).push(file('c.png'));
		expect([base, mine, theirs]).toEqual([copies[0], copies[1], { ...copies[2] }]);
	});
});
