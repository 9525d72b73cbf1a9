/**
 * The rail's small vector icons, built as data addresses so the shell needs no
 * image files: default in #46576E, active in white with an amber accent.
 */

const DEFAULT_COLOUR = '#46576E';
const ACTIVE_COLOUR = '#FFFFFF';
const ACCENT = '#FFBC39';

function svgUrl(body: string, size = 24): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none">${body}</svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

/** One glyph per menu entry: an outline and an accent mark. */
const GLYPHS: Readonly<Record<number, { outline: string; accent: string }>> = {
  1: { outline: 'M4 20V6l8-3 8 3v14H4z', accent: 'M10 20v-5h4v5' },
  2: { outline: 'M3 6h7l2 2h9v11H3z', accent: 'M8 14h8' },
  3: { outline: 'M9 3h6v5H9zM3 16h6v5H3zM15 16h6v5h-6z', accent: 'M12 8v4M6 16v-4h12v4' },
  4: { outline: 'M12 3l8 3v6c0 5-4 8-8 9-4-1-8-4-8-9V6z', accent: 'M9 12l2 2 4-4' },
  5: { outline: 'M5 3h14v18H5z', accent: 'M9 8h6M9 12h6M9 16h4' },
  6: { outline: 'M12 3a6 6 0 1 1 0 12 6 6 0 0 1 0-12z', accent: 'M6 21h12M12 15v6' },
  7: { outline: 'M6 3h9l4 4v14H6z', accent: 'M15 3v4h4M9 13h7M9 17h5' },
};

function glyph(id: number, colour: string, accent: string): string {
  const { outline, accent: mark } = GLYPHS[id] ?? GLYPHS[1];
  return svgUrl(
    `<path d="${outline}" stroke="${colour}" stroke-width="1.6" stroke-linejoin="round"/>` +
      `<path d="${mark}" stroke="${accent}" stroke-width="1.6" stroke-linecap="round"/>`,
  );
}

export function menuIcon(id: number, active: boolean): string {
  return active ? glyph(id, ACTIVE_COLOUR, ACCENT) : glyph(id, DEFAULT_COLOUR, DEFAULT_COLOUR);
}

export const AVATAR_PLACEHOLDER = svgUrl(
  '<circle cx="12" cy="12" r="12" fill="#DBDFE6"/><circle cx="12" cy="9.5" r="4" fill="#FFFFFF"/>' +
    '<path d="M4.5 20a7.5 7.5 0 0 1 15 0" fill="#FFFFFF"/>',
);
export const MORE_ICON = svgUrl(
  '<circle cx="6" cy="12" r="1.6" fill="#73839D"/><circle cx="12" cy="12" r="1.6" fill="#73839D"/>' +
    '<circle cx="18" cy="12" r="1.6" fill="#73839D"/>',
);
export const BACK_ICON = svgUrl('<path d="M15 5l-7 7 7 7" stroke="#01A463" stroke-width="2" stroke-linecap="round"/>');
