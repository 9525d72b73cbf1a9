// The base-map style compiled into the page, for this build's tile service.
import { settings } from '$lib/frame/settings';
import { buildBaseMapStyle, type BaseMapStyle } from './definition';

export const baseMapStyle: BaseMapStyle = buildBaseMapStyle({
	tileOrigin: settings.tileOrigin,
	token: settings.tileToken
});
