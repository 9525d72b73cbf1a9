import { Map as MapLibreMap } from 'maplibre-gl';

/** Puts the newest map renderer on the window as `__maplibre`, so tests can turn positions into screen points. */
export function exposeRenderer(): void {
	const w = window as unknown as Record<string, unknown>;
	const on = MapLibreMap.prototype.on;
	MapLibreMap.prototype.on = function (this: MapLibreMap, ...args: unknown[]) {
		w.__maplibre = this;
		return (on as (...a: unknown[]) => unknown).apply(this, args);
	} as typeof on;
}
