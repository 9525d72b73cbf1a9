// Draws the application icon (the tree of the login page's logo on a white
// rounded square) and writes the window icon PNGs beside this script and the
// page's favicon.ico. Run by hand when the logo changes:
//   node lib/shell/icons/make_icons.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Canvas } from '../../../standins/lib/png.mjs';

const here = dirname(fileURLToPath(import.meta.url));

// The logo in a 24 x 24 box: two triangles of crown and a trunk.
const shapes = [
  { colour: [0x01, 0xa4, 0x63], inside: (x, y) => triangle(x, y, [12, 2], [19, 14], [5, 14]) },
  { colour: [0x2f, 0x8f, 0x63], inside: (x, y) => triangle(x, y, [12, 8], [18, 18], [6, 18]) },
  { colour: [0x6b, 0x4f, 0x2a], inside: (x, y) => x >= 11 && x <= 13 && y >= 18 && y <= 22 },
];

function triangle(x, y, a, b, c) {
  const side = (p, q) => (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
  const s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

function roundedSquare(x, y) {
  const r = 5;
  const cx = Math.min(Math.max(x, r), 24 - r), cy = Math.min(Math.max(y, r), 24 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

// RGBA pixels, 4 x 4 samples each.
function draw(size) {
  const pixels = Buffer.alloc(size * size * 4);
  const n = 4;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const x = ((px + (sx + 0.5) / n) / size) * 24, y = ((py + (sy + 0.5) / n) / size) * 24;
          if (!roundedSquare(x, y)) continue;
          let colour = [255, 255, 255];
          for (const shape of shapes) if (shape.inside(x, y)) colour = shape.colour;
          r += colour[0]; g += colour[1]; b += colour[2]; a += 1;
        }
      }
      const o = (py * size + px) * 4;
      if (a > 0) {
        pixels[o] = Math.round(r / a); pixels[o + 1] = Math.round(g / a); pixels[o + 2] = Math.round(b / a);
      }
      pixels[o + 3] = Math.round((a / (n * n)) * 255);
    }
  }
  return pixels;
}

function png(size) {
  const canvas = new Canvas(size, size);
  draw(size).copy(canvas.pixels);
  return canvas.toPng();
}

// An ICO file whose images are PNG streams, as every current system reads them.
function ico(sizes) {
  const images = sizes.map(png);
  const header = Buffer.alloc(6);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(sizes.length, 4);
  let offset = 6 + 16 * sizes.length;
  const entries = sizes.map((size, i) => {
    const entry = Buffer.alloc(16);
    entry[0] = size >= 256 ? 0 : size;
    entry[1] = size >= 256 ? 0 : size;
    entry.writeUInt16LE(1, 4);
    entry.writeUInt16LE(32, 6);
    entry.writeUInt32LE(images[i].length, 8);
    entry.writeUInt32LE(offset, 12);
    offset += images[i].length;
    return entry;
  });
  return Buffer.concat([header, ...entries, ...images]);
}

for (const size of [16, 24, 32, 48, 64, 256]) writeFileSync(join(here, `tenurist-${size}.png`), png(size));
writeFileSync(join(here, '../../../web/static/favicon.ico'), ico([16, 32, 48]));
