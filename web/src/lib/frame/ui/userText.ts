// Text that people typed (names, notes, introductions) arrives from other
// devices by sync and from the business API, and may carry anything: direction
// marks such as U+202E that would turn around whatever is shown after it, or
// megabytes where a few words are expected. Every place that shows such text
// goes through these helpers or `UserText`.

/** First-strong isolate and its end: the plain-text form of dir="auto" with unicode-bidi: isolate. */
const FSI = '\u2068';
const PDI = '\u2069';

/** The text wrapped so that its direction marks stay inside it, for messages and titles built from it. */
export function isolate(text: unknown): string {
  return FSI + String(text ?? '') + PDI;
}

/** At most `max` UTF-16 code units of the text, an ellipsis marking a cut. */
export function clipText(text: unknown, max: number): string {
  const value = typeof text === 'string' ? text : text === undefined || text === null ? '' : String(text);
  if (value.length <= max) return value;
  // A cut between the halves of a surrogate pair would leave half a character.
  const end = /[\uD800-\uDBFF]/.test(value[max - 1]) ? max - 1 : max;
  return value.slice(0, end) + '…';
}

/** The longest text shown in one place (a name, a cell, a message part); longer stored text is cut. */
export const SHOWN_TEXT_MAX = 200;
