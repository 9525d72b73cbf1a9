// Ring arithmetic of the vertex tools. A grab names what a drag moves: 2i for
// vertex i, 2i + 1 for the midpoint of the edge from vertex i to vertex i + 1.
// Rings are closed (the last position repeats the first) and are changed in place.
import type { Position } from 'geojson';
import { samePosition } from './snapping';

export type Near = (a: Position, b: Position) => boolean;
export type Midpoint = (a: Position, b: Position) => Position;

/** The first vertex, else edge midpoint, of the ring close to the position; null when none is. */
export function findGrab(ring: Position[], at: Position, near: Near, midpoint: Midpoint): number | null {
	for (let i = 0; i < ring.length - 1; i++) {
		if (near(ring[i], at)) return 2 * i;
		if (near(midpoint(ring[i], ring[i + 1]), at)) return 2 * i + 1;
	}
	return null;
}

/** Index of the vertex a grab moves once the drag has started. */
export const movedIndex = (grab: number) => (grab % 2 === 0 ? grab / 2 : (grab - 1) / 2 + 1);

/** Puts vertex `index` at the position; the first vertex takes the closing position along. */
export function setVertex(ring: Position[], index: number, to: Position): void {
	ring[index] = [...to];
	if (index === 0 && ring.length > 1) ring[ring.length - 1] = [...to];
}

/**
 * One drag step. A grabbed midpoint becomes a new vertex at the first step only
 * (`inserted` tells whether that happened already); later steps move that vertex.
 * Returns the new `inserted`.
 */
export function dragStep(ring: Position[], grab: number, to: Position, inserted: boolean): boolean {
	if (grab % 2 === 1 && !inserted) {
		ring.splice(movedIndex(grab), 0, [...to]);
		return true;
	}
	setVertex(ring, movedIndex(grab), to);
	return inserted;
}

/**
 * Shifts a ring so that the chosen vertex lands on the target: positions equal
 * to it go there, every other one moves by the same offset.
 */
export function shiftRing(ring: Position[], chosen: Position, target: Position): Position[] {
	const dx = target[0] - chosen[0];
	const dy = target[1] - chosen[1];
	return ring.map((p) => (samePosition(p, chosen) ? [...target] : [p[0] + dx, p[1] + dy]));
}
