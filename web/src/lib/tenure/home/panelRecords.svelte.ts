// The ownership routines with their state made reactive, so the panel, its
// lists and its forms see every change the routines make, in place or not.
import { OwnershipRecords, type OwnershipOptions } from '../ownership';

const REACTIVE_KEYS = ['rows', 'projectInfo', 'selectedIndex', 'righterIndex', 'form', 'mode', 'previousMode', 'editIndex'] as const;

export function panelRecords(options: OwnershipOptions): OwnershipRecords {
	const records = new OwnershipRecords(options);
	for (const key of REACTIVE_KEYS) {
		let value = $state(records[key] as unknown);
		Object.defineProperty(records, key, {
			get: () => value,
			set: (next: unknown) => (value = next),
			enumerable: true,
			configurable: true
		});
	}
	return records;
}
