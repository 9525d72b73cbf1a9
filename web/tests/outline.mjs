// A parcel outline for the benchmarks, in the page and in node alike.

/** A parcel outline of 40 vertices on a 100-column grid, the i-th of a project. */
export function outline(i, parcelId) {
	const ring = Array.from({ length: 40 }, (_, k) => [
		118 + (i % 100) / 100 + Math.cos((k / 40) * 2 * Math.PI) / 1000,
		26 + Math.floor(i / 100) / 100 + Math.sin((k / 40) * 2 * Math.PI) / 1000
	]);
	ring.push(ring[0]);
	return { type: 'Feature', properties: { id: parcelId, jUid: 'u1' }, geometry: { type: 'Polygon', coordinates: [ring] } };
}
