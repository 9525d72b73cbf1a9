// Serves "/map_style.json" from the same definition the page compiles in, so the
// served copy and the page's style cannot differ.
import type { Plugin } from 'vite';
import { SERVED_STYLE_PATH, servedBaseMapStyle } from './definition';

/** `settings` are the build's deployment settings; only `tileOrigin` is read. */
export function mapStyleFile(settings: object): Plugin {
	const { tileOrigin } = settings as { tileOrigin?: unknown };
	if (typeof tileOrigin !== 'string' || tileOrigin === '') throw new Error('deployment settings: "tileOrigin" is missing');
	const source = () => JSON.stringify(servedBaseMapStyle(tileOrigin), null, 2) + '\n';
	return {
		name: 'tenurist-map-style',
		configureServer(server) {
			server.middlewares.use('/' + SERVED_STYLE_PATH, (_req, res) => {
				res.setHeader('Content-Type', 'application/json');
				res.end(source());
			});
		},
		generateBundle() {
			// Only the client build ends up among the served files.
			if (this.environment?.config.consumer === 'server') return;
			this.emitFile({ type: 'asset', fileName: SERVED_STYLE_PATH, source: source() });
		}
	};
}
