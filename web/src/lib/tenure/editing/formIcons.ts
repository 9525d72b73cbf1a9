// The parcel forms' default pictures, as data URLs so that no file is fetched.
const svg = (body: string, size = 20) =>
	'data:image/svg+xml;charset=utf-8,' +
	encodeURIComponent(
		`<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 20 20" fill="none" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`
	);

export const FORM_ICONS = {
	uploadIcon: svg('<path d="M10 13V3M6 7l4-4 4 4M3 13v3.5h14V13" stroke="#01A463" stroke-width="1.6"/>', 32),
	expandIcon: svg('<path d="M5 8l5 5 5-5" stroke="#46576E" stroke-width="1.6"/>'),
	picIcon: svg('<rect x="2.5" y="3.5" width="15" height="13" rx="2" stroke="#46576E" stroke-width="1.4"/><circle cx="7" cy="8" r="1.5" fill="#46576E"/><path d="M3 15l4.5-4.5 3 3 2.5-2.5L17 15" stroke="#46576E" stroke-width="1.4"/>'),
	fjIcon: svg('<path d="M5 2.5h7l3.5 3.5v11.5h-10.5z" stroke="#46576E" stroke-width="1.4"/><path d="M12 2.5V6h3.5" stroke="#46576E" stroke-width="1.4"/>'),
	delete2Icon: svg('<path d="M4 6h12M8 6V4h4v2M6 6l.7 10.5h6.6L14 6" stroke="#FF2D00" stroke-width="1.4"/>'),
	closeIcon: svg('<path d="M5 5l10 10M15 5L5 15" stroke="#46576E" stroke-width="1.6"/>'),
	qsrDeleteIcon: svg('<path d="M6 6l8 8M14 6l-8 8" stroke="currentColor" stroke-width="1.6"/>', 14),
	qsrAddIcon: svg('<circle cx="10" cy="10" r="8" stroke="#01A463" stroke-width="1.4"/><path d="M10 6v8M6 10h8" stroke="#01A463" stroke-width="1.6"/>')
};

export type FormIcons = typeof FORM_ICONS;
