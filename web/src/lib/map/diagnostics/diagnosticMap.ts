// What both diagnostic map pages start from: the base map over Beijing.
import type { MapOptions, StyleSpecification } from 'maplibre-gl';
import { baseMapStyle } from '../style/baseMapStyle';

export function diagnosticMapOptions(container: HTMLElement): MapOptions {
  return {
    container,
    style: baseMapStyle as StyleSpecification,
    center: [116.397428, 39.90923],
    zoom: 12,
    maxZoom: 18,
    attributionControl: false
  };
}
