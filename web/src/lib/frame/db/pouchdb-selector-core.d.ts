// The Mango matcher behind pouchdb-find, used directly for paged scans.
declare module 'pouchdb-selector-core' {
	export function massageSelector(selector: Record<string, unknown>): Record<string, unknown>;
	export function rowFilter(doc: unknown, selector: Record<string, unknown>, fields: string[]): boolean;
}
