// Pictures drawn by the map itself, as data URLs so that no file is fetched.
const svg = (body: string, size: number) =>
	'data:image/svg+xml;charset=utf-8,' +
	encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${size} ${size}">${body}</svg>`);

/** Orange-red location pin with a white centre. */
export const PROJECT_PIN_URL = svg(
	'<path d="M18 2C11.4 2 6 7.2 6 13.7 6 22.5 18 34 18 34s12-11.5 12-20.3C30 7.2 24.6 2 18 2z" fill="#FF4D1A"/>' +
		'<circle cx="18" cy="13.5" r="5" fill="#fff"/>',
	36
);

export const COMPASS_URL = svg(
	'<circle cx="40" cy="40" r="36" fill="#fff" fill-opacity="0.9" stroke="#DBDFE6"/>' +
		'<path d="M40 10 L48 40 L32 40 Z" fill="#FF2D00"/><path d="M40 70 L48 40 L32 40 Z" fill="#46576E"/>' +
		'<text x="40" y="24" font-size="10" text-anchor="middle" fill="#fff">N</text>',
	80
);
