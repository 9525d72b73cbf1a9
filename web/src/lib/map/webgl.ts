/** The map renderer needs WebGL2; without it no map can be drawn. */
export function hasWebGL2(doc: Document = document): boolean {
	try {
		const canvas = doc.createElement('canvas');
		return !!canvas.getContext('webgl2');
	} catch {
		return false;
	}
}

export const WEBGL2_MISSING_TEXT = '当前环境不支持 WebGL2，无法显示地图';
