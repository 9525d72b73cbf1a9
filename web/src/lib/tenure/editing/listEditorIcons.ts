// The list editor's own icons, used where the list hands in none.
const svg = (body: string) =>
	'data:image/svg+xml,' +
	encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20" fill="none" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`);

export const EDITOR_ICONS = {
	upload: svg('<circle cx="10" cy="10" r="8" stroke="#01A463"/><path d="M10 6v8M6 10h8" stroke="#01A463"/>'),
	expand: svg('<path d="M5 8l5 5 5-5" stroke="#46576E"/>'),
	file: svg('<path d="M5 2.5h6.5L15 6v11.5H5z" stroke="#3B8DFF"/><path d="M11.5 2.5V6H15" stroke="#3B8DFF"/>'),
	close: svg('<path d="M5.5 5.5l9 9M14.5 5.5l-9 9" stroke="#73839D"/>'),
	picture: svg('<rect x="2.5" y="4" width="15" height="12" rx="1.5" stroke="#BBC2D0"/><circle cx="7" cy="8" r="1.5" stroke="#BBC2D0"/><path d="M3 15l5-4.5 3 2.5 3-3 3.5 3" stroke="#BBC2D0"/>'),
	upload2: svg('<path d="M10 13V3.5M6 7l4-4 4 4M3.5 13.5v3h13v-3" stroke="#01A463"/>'),
	remove: svg('<path d="M4 5.5h12M8 5.5V3.5h4v2M5.5 5.5l.8 11h7.4l.8-11" stroke="#EB6447"/>'),
	attachment: svg('<path d="M14.5 9.5l-5.2 5.2a3.2 3.2 0 01-4.5-4.5l6-6a2.1 2.1 0 013 3l-6 6a1 1 0 01-1.5-1.5l5.2-5.2" stroke="#fff"/>')
} as const;

export type EditorIcons = { readonly [K in keyof typeof EDITOR_ICONS]: string };
