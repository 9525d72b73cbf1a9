/** The company's electronic seals and the personal signatures, as the business API lists them. */
export interface SealItem {
  /** Picture address of the seal or signature. */
  img: string;
  /** Its kind, for instance "合同章". */
  type: string;
  date: string;
}

/**
 * Settings of the handwriting pad: a black pen whose width follows the drawing
 * speed, on a transparent background so the signature can be laid over a document.
 */
export const PAD_OPTIONS = Object.freeze({
  penColor: 'black',
  backgroundColor: 'rgba(255, 255, 255, 0)',
  minWidth: 2,
  maxWidth: 4,
});

/**
 * Gives the canvas the drawing area's layout size in CSS pixels. The drawing is
 * kept at that size on purpose (no scaling for dense screens), so the PNG has the
 * size the user saw.
 */
export function fitCanvas(canvas: HTMLCanvasElement, area: HTMLElement): void {
  canvas.width = area.clientWidth;
  canvas.height = area.clientHeight;
}
