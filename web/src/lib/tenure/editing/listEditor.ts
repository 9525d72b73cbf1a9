// The parcel list editor's work on a row, apart from its page: taking the
// outline the map reports, filling a certificate from a shapefile outline's
// attributes, switching area units, and the uploads still running when the
// editor goes away.
import { areaInUnit, symj } from '../area';
import { BDC, LQZ, shapefileAttributes } from '../certificateFields';
import { KIND_BDC, KIND_LQZ, type ParcelView, type RighterView } from '../records';

/** Shapefile attribute, then the forest-right certificate key it fills. */
export const LQZ_ATTRIBUTES = shapefileAttributes(LQZ, 'row');

/** Shapefile attribute, then the real-estate certificate key it fills. */
export const BDC_ATTRIBUTES = shapefileAttributes(BDC, 'row');

type Properties = Record<string, unknown>;
type Outline = { type?: string; geometry?: unknown; properties?: Properties | null } & Record<string, unknown>;

const propertiesOf = (outline: unknown): Properties | null => {
	const props = outline && typeof outline === 'object' ? (outline as Outline).properties : null;
	return props && typeof props === 'object' ? props : null;
};

/** The shapefile attributes of an outline: its properties but the parcel's own id and technician. */
function attributes(props: Properties | null): string {
	if (!props) return '{}';
	const rest: Properties = {};
	for (const key of Object.keys(props).sort()) if (key !== 'id' && key !== 'jUid') rest[key] = props[key];
	return JSON.stringify(rest);
}

/**
 * Which certificate an outline's attributes fill: forest-right when they carry
 * a forest-right id (also when they carry both), else real-estate.
 */
export function mappingOf(props: Properties | null): typeof KIND_LQZ | typeof KIND_BDC | null {
	if (!props) return null;
	if (props.LqzID) return KIND_LQZ;
	if (props.BDCDYH) return KIND_BDC;
	return null;
}

/** Writes every key of the mapping; an attribute the outline lacks empties its key. */
export function applyMapping(righter: RighterView, props: Properties, kind: typeof KIND_LQZ | typeof KIND_BDC): void {
	const [table, target] = kind === KIND_LQZ ? [LQZ_ATTRIBUTES, righter.lqz] : [BDC_ATTRIBUTES, righter.bdc];
	for (const [attribute, key] of table) {
		const value = props[attribute];
		(target as Record<string, unknown>)[key] = value === undefined || value === null ? '' : value;
	}
	righter.zjlx = kind;
}

/**
 * Takes the outline the map reports for the edited row. The row keeps its own
 * parcel id and technician in the outline's properties. A certificate is filled
 * from the attributes only when they are new to the row, that is when a
 * shapefile outline has just been imported: moving or reshaping that outline
 * later reports the same attributes again, and must not overwrite what the
 * user has typed since. Returns whether the mapping was applied.
 */
export function takeOutline(row: ParcelView, righter: RighterView | undefined, feature: unknown): boolean {
	const before = propertiesOf(row.polygon);
	const id = before?.id ?? row.parcelId;
	const jUid = before?.jUid ?? row.jUid;
	if (!feature || typeof feature !== 'object') {
		const kept = row.polygon && typeof row.polygon === 'object' ? (row.polygon as Outline) : { type: 'Feature' };
		row.polygon = { ...kept, properties: { ...(before ?? {}), id, jUid }, geometry: null };
		row.symj = '';
		return false;
	}
	const incoming = propertiesOf(feature);
	const properties = incoming ? { ...incoming, id, jUid } : { ...(before ?? {}), id, jUid };
	row.polygon = { ...(feature as Outline), properties };
	row.symj = symj(feature);
	if (!incoming || !righter || attributes(incoming) === attributes(before)) return false;
	const kind = mappingOf(incoming);
	if (!kind) return false;
	applyMapping(righter, incoming, kind);
	return true;
}

/**
 * The area after its unit changed to `unit` (`areaInUnit`). An empty area
 * counts 0; a text that is no number is left as it is.
 */
export function convertArea(value: unknown, unit: string): unknown {
	const number = value === '' || value === null || value === undefined ? 0 : Number(value);
	if (!Number.isFinite(number)) return value;
	return areaInUnit(number, unit) ?? value;
}

/** Work of the editor that its save must wait for: file reads and uploads. */
export class RunningWork {
	private readonly running = new Set<Promise<unknown>>();

	get size(): number {
		return this.running.size;
	}

	track<T>(work: Promise<T>): Promise<T> {
		this.running.add(work);
		const done = () => this.running.delete(work);
		work.then(done, done);
		return work;
	}

	/** Resolves when everything started so far, and anything it started, has ended. */
	async settled(): Promise<void> {
		while (this.running.size) await Promise.allSettled([...this.running]);
	}
}

/** A file name cut for the file lists: its first 10 characters and "...". */
export const shortName = (name: string): string => (name.length > 10 ? name.slice(0, 10) + '...' : name);

/** The part of a media type after its last "/", in capitals. */
export const typeLabel = (type: unknown): string => (typeof type === 'string' ? type.slice(type.lastIndexOf('/') + 1).toUpperCase() : '');
