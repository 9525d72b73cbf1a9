// The benchmark's project: parcels on a square grid around one centre, each an
// irregular 24-sided outline about 600 m across, one right holder each. Both
// pages of the benchmark draw exactly these outlines.
import type { Feature, Polygon } from 'geojson';

export const CENTRE: [number, number] = [105.03, 32.37];
export const PROJECT_ID = 'project_bench';
/** Grid spacing in degrees (about 1 km): a zoom-13 view holds some 150 parcels. */
const SPACING = 0.01;
const RADIUS = 0.003;
const SIDES = 24;

export interface BenchParcel {
	_id: string;
	projectId: string;
	polygon: Feature<Polygon>;
}

export interface BenchRighter {
	_id: string;
	projectId: string;
	parcelId: string;
	name: string;
}

export function benchParcels(count: number): { parcels: BenchParcel[]; righters: BenchRighter[] } {
	const side = Math.ceil(Math.sqrt(count));
	const parcels: BenchParcel[] = [];
	const righters: BenchRighter[] = [];
	for (let i = 0; i < count; i++) {
		const cx = CENTRE[0] + ((i % side) - side / 2) * SPACING;
		const cy = CENTRE[1] + (Math.floor(i / side) - side / 2) * SPACING;
		const ring: [number, number][] = [];
		for (let k = 0; k < SIDES; k++) {
			const angle = (2 * Math.PI * k) / SIDES;
			// A fixed wobble per vertex, so outlines are not all alike.
			const r = RADIUS * (0.8 + 0.2 * Math.sin(i * 7.1 + k * 1.7));
			ring.push([cx + r * Math.cos(angle), cy + r * Math.sin(angle)]);
		}
		ring.push(ring[0]);
		const id = `parcel_${1700000000000 + i}_b${i}`;
		parcels.push({
			_id: id,
			projectId: PROJECT_ID,
			polygon: { type: 'Feature', properties: { id, jUid: 'u1' }, geometry: { type: 'Polygon', coordinates: [ring] } }
		});
		righters.push({ _id: `righter_${i}`, projectId: PROJECT_ID, parcelId: id, name: `权利人${i + 1}` });
	}
	return { parcels, righters };
}
