/** Outline pictures of the registration pages, inlined so they need no image files. */
function svgUrl(width: number, height: number, body: string): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" fill="none">${body}</svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

const CARD_BACKGROUND = '<rect width="400" height="224" fill="#F3F6F9"/>';
const LINE = 'stroke="#C9D2DE" stroke-width="6" stroke-linecap="round"';

export const LICENCE_OUTLINE = svgUrl(
  400,
  224,
  `${CARD_BACKGROUND}<rect x="110" y="16" width="180" height="192" rx="6" fill="#fff" stroke="#C9D2DE" stroke-width="3"/>` +
    `<path d="M150 48h100M135 80h130M135 104h130M135 128h90M135 152h110" ${LINE}/>` +
    `<circle cx="250" cy="176" r="16" stroke="#E3A8A8" stroke-width="3"/>`
);

export const ID_FRONT_OUTLINE = svgUrl(
  400,
  224,
  `${CARD_BACKGROUND}<rect x="60" y="32" width="280" height="160" rx="10" fill="#fff" stroke="#C9D2DE" stroke-width="3"/>` +
    `<path d="M84 70h110M84 100h90M84 130h120M84 160h150" ${LINE}/>` +
    `<rect x="238" y="60" width="76" height="92" rx="6" fill="#E6ECF2"/><circle cx="276" cy="92" r="16" fill="#C9D2DE"/>` +
    `<path d="M250 146c4-20 48-20 52 0" fill="#C9D2DE"/>`
);

export const ID_BACK_OUTLINE = svgUrl(
  400,
  224,
  `${CARD_BACKGROUND}<rect x="60" y="32" width="280" height="160" rx="10" fill="#fff" stroke="#C9D2DE" stroke-width="3"/>` +
    `<circle cx="112" cy="86" r="28" stroke="#E3A8A8" stroke-width="4"/><path d="M160 74h140M160 100h110" ${LINE}/>` +
    `<path d="M110 150h200M110 172h170" ${LINE}/>`
);

export const CAMERA_ICON = svgUrl(
  32,
  32,
  '<path d="M4 10a2 2 0 0 1 2-2h4l2-3h8l2 3h4a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2z" stroke="#fff" stroke-width="2"/>' +
    '<circle cx="16" cy="16" r="5" stroke="#fff" stroke-width="2"/>'
);

export const PLUS_ICON = svgUrl(24, 24, '<path d="M12 4v16M4 12h16" stroke="#46576E" stroke-width="2" stroke-linecap="round"/>');

export const BACK_ARROW = svgUrl(24, 24, '<path d="M15 5l-7 7 7 7" stroke="#0C1124" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>');

export const TICK_ICON = svgUrl(40, 40, '<path d="M10 21l7 7 14-15" stroke="#fff" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>');

export const CROSS_ICON = svgUrl(40, 40, '<path d="M12 12l16 16M28 12L12 28" stroke="#fff" stroke-width="4" stroke-linecap="round"/>');
