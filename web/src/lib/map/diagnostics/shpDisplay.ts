// Pure parts of the shapefile display page: reading the host's answer, the
// mask that veils everything but one feature, and the data's bounding box.

type Position = [number, number];

export const WORLD_RING: Position[] = [
  [-180, -90],
  [180, -90],
  [180, 90],
  [-180, 90],
  [-180, -90]
];

export interface FeatureCollectionLike {
  type: 'FeatureCollection';
  features: { type?: string; geometry?: { type?: string; coordinates?: unknown } | null; [key: string]: unknown }[];
}

/** The host's GeoJSON text as a FeatureCollection; anything else is refused with the page's texts. */
export function parseShpAnswer(answer: unknown): FeatureCollectionLike {
  if (answer === null || answer === undefined || answer === '') throw new Error('GeoJSON数据为空');
  let value: unknown = answer;
  if (typeof answer === 'string') {
    try {
      value = JSON.parse(answer);
    } catch {
      throw new Error('无效的GeoJSON格式');
    }
  }
  const collection = value as FeatureCollectionLike | null;
  if (!collection || collection.type !== 'FeatureCollection' || !Array.isArray(collection.features)) {
    throw new Error('无效的GeoJSON格式');
  }
  return collection;
}

function isPosition(value: unknown): value is Position {
  return Array.isArray(value) && value.length >= 2 && typeof value[0] === 'number' && typeof value[1] === 'number';
}

/** The first ring of a geometry's coordinates (a polygon's outer ring, a multipolygon's first outer ring), or an empty ring. */
export function firstRing(coordinates: unknown): Position[] {
  let level: unknown = coordinates;
  while (Array.isArray(level) && level.length > 0) {
    if (level.every(isPosition)) return level as Position[];
    level = level[0];
  }
  return [];
}

/** A polygon covering the world with one hole: the feature's first ring. */
export function maskAround(coordinates: unknown) {
  return {
    type: 'Feature' as const,
    properties: {},
    geometry: { type: 'Polygon' as const, coordinates: [WORLD_RING, firstRing(coordinates)] }
  };
}

export const WORLD_MASK = {
  type: 'Feature' as const,
  properties: {},
  geometry: { type: 'Polygon' as const, coordinates: [WORLD_RING] }
};

export type Bounds = [[number, number], [number, number]];

/** Extends a box with every [longitude, latitude] pair at any depth; null when there was none. */
export function boundsOf(coordinateSets: unknown[]): Bounds | null {
  let west = Infinity;
  let south = Infinity;
  let east = -Infinity;
  let north = -Infinity;
  const visit = (value: unknown): void => {
    if (isPosition(value)) {
      west = Math.min(west, value[0]);
      east = Math.max(east, value[0]);
      south = Math.min(south, value[1]);
      north = Math.max(north, value[1]);
    } else if (Array.isArray(value)) {
      for (const item of value) visit(item);
    }
  };
  for (const set of coordinateSets) visit(set);
  return west === Infinity ? null : [[west, south], [east, north]];
}
