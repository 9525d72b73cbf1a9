// The benchmark's project: parcels on a square grid around one centre, about
// 200 m apart, each an irregular 24-sided outline nearly filling its cell,
// one right holder each. Both pages of the benchmark draw exactly these
// outlines.
import type { Feature, Polygon } from 'geojson';

export const CENTRE: [number, number] = [105.03, 32.37];
export const PROJECT_ID = 'project_1700000000000_bench';
/** Grid spacing in degrees: about 190 m east-west and 220 m north-south here. */
const SPACING = 0.002;
const RADIUS = 0.0009;
const SIDES = 24;

export interface BenchParcel {
	_id: string;
	projectId: string;
	polygon: Feature<Polygon>;
	createdAt: number;
	updatedAt: number;
}

export interface BenchRighter {
	_id: string;
	projectId: string;
	parcelId: string;
	name: string;
	createdAt: number;
	updatedAt: number;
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
		// Ids sort in creation order, as the stores' own do.
		const stamp = 1700000000000 + i;
		const id = `parcel_${stamp}_b${i.toString(36)}`;
		parcels.push({
			_id: id,
			projectId: PROJECT_ID,
			polygon: { type: 'Feature', properties: { id, jUid: 'u1' }, geometry: { type: 'Polygon', coordinates: [ring] } },
			createdAt: stamp,
			updatedAt: stamp
		});
		righters.push({
			_id: `righter_${stamp}_b${i.toString(36)}`,
			projectId: PROJECT_ID,
			parcelId: id,
			name: `权利人${i + 1}`,
			createdAt: stamp,
			updatedAt: stamp
		});
	}
	return { parcels, righters };
}
