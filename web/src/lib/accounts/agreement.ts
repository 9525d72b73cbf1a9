import DOMPurify from 'dompurify';

/**
 * Longest agreement markup shown. A real agreement is a few tens of kilobytes;
 * beyond this the text is cut (the parser closes what the cut leaves open), so
 * a huge reply cannot stall the login page.
 */
export const MAX_AGREEMENT_CHARS = 256 * 1024;
/** Elements nested deeper than this are replaced by their text. */
export const MAX_AGREEMENT_DEPTH = 24;

/**
 * Inline styles that only format text and boxes in the flow. Anything that
 * could lift an element out of the dialog (position, transforms, sizes of the
 * viewport) or fetch something (url(), image-set()) is dropped.
 */
const STYLE_PROPERTIES = new Set([
  'color',
  'background-color',
  'font-weight',
  'font-style',
  'font-size',
  'text-align',
  'text-decoration',
  'text-indent',
  'line-height',
  'letter-spacing',
  'white-space',
  'vertical-align',
  'margin',
  'margin-top',
  'margin-bottom',
  'margin-left',
  'margin-right',
  'padding',
  'padding-top',
  'padding-bottom',
  'padding-left',
  'padding-right',
  'border',
  'border-collapse',
  'list-style-type',
]);
const FETCHING_VALUE = /url\s*\(|image-set\s*\(|expression\s*\(|@import|\\/i;

/** Attributes that make the browser fetch something, on any element. */
const FETCHING_ATTRIBUTES = ['src', 'srcset', 'poster', 'background', 'lowsrc', 'dynsrc', 'ping', 'xlink:href', 'action', 'formaction', 'data'];
const INLINE_IMAGE = /^data:image\/(png|jpe?g|gif|webp);base64,/i;
const LINK_TARGET = /^(https?:|mailto:)/i;

function keptStyle(style: string): string {
  const kept: string[] = [];
  for (const declaration of style.split(';')) {
    const colon = declaration.indexOf(':');
    if (colon < 0) continue;
    const property = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration.slice(colon + 1).trim();
    if (!STYLE_PROPERTIES.has(property) || !value || FETCHING_VALUE.test(value)) continue;
    kept.push(`${property}: ${value}`);
  }
  return kept.join('; ');
}

function tidyElement(node: Element): void {
  for (const name of FETCHING_ATTRIBUTES) {
    if (name === 'src' && node.tagName === 'IMG' && INLINE_IMAGE.test(node.getAttribute('src') ?? '')) continue;
    node.removeAttribute(name);
  }
  if (node.hasAttribute('href')) {
    // A followed link would replace the application in its one window; a link may
    // only ask for a window of its own, and only to an ordinary address.
    if (node.tagName === 'A' && LINK_TARGET.test(node.getAttribute('href')!.trim())) {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
    } else {
      node.removeAttribute('href');
    }
  }
  // The page's own classes and ids (fixed overlays among them) are not the agreement's to use.
  node.removeAttribute('class');
  node.removeAttribute('id');
  const style = node.getAttribute('style');
  if (style !== null) {
    const kept = keptStyle(style);
    if (kept) node.setAttribute('style', kept);
    else node.removeAttribute('style');
  }
}

// Elements whose end tag may be left out: they close each other, so they add no depth.
const SELF_CLOSING = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr',
  'p', 'li', 'dt', 'dd', 'tr', 'td', 'th', 'thead', 'tbody', 'tfoot', 'option', 'optgroup', 'colgroup', 'rb', 'rt', 'rp',
]);
const TAG = /<(\/?)([a-zA-Z][\w-]*)[^>]*?(\/?)>/g;

/**
 * A linear look over the tags before anything is parsed: from where they nest
 * far deeper than any real agreement, only the text is kept. Parsing and laying
 * out tens of thousands of nested elements is what stalls a page.
 */
function dropDeepTags(html: string): string {
  let depth = 0;
  for (const match of html.matchAll(TAG)) {
    const [, closing, name, selfClosing] = match;
    if (SELF_CLOSING.has(name.toLowerCase()) || selfClosing) continue;
    depth = closing ? Math.max(0, depth - 1) : depth + 1;
    if (depth > 4 * MAX_AGREEMENT_DEPTH) {
      return html.slice(0, match.index) + html.slice(match.index).replace(/<[^>]*>?/g, '');
    }
  }
  return html;
}

/** Replaces every element deeper than the limit by its text, walking without recursion. */
function flattenDeep(root: Node): void {
  const stack: [Node, number][] = [[root, 0]];
  while (stack.length > 0) {
    const [node, depth] = stack.pop()!;
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType !== 1 || !child.parentNode) continue;
      if (depth + 1 > MAX_AGREEMENT_DEPTH) {
        child.replaceWith(child.ownerDocument!.createTextNode(child.textContent ?? ''));
      } else {
        stack.push([child, depth + 1]);
      }
    }
  }
}

/**
 * The agreement is markup from the server shown inside a page that can call host
 * commands, so nothing executable may survive: scripts, handlers, frames, forms
 * and script addresses are removed, ordinary text formatting stays. It also
 * stays inside its dialog (no positioning, no page classes; the dialog contains
 * it as well), fetches nothing (no remote images, styles or media; inline
 * images stay), and is bounded in length and depth.
 */
export function sanitizeAgreement(html: string): string {
  if (!html) return '';
  const bounded = dropDeepTags(html.length > MAX_AGREEMENT_CHARS ? html.slice(0, MAX_AGREEMENT_CHARS) : html);
  DOMPurify.addHook('afterSanitizeAttributes', tidyElement);
  try {
    const body = DOMPurify.sanitize(bounded, {
      USE_PROFILES: { html: true },
      FORBID_TAGS: [
        'style', 'link', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed',
        'video', 'audio', 'source', 'track', 'picture', 'svg', 'math', 'base', 'meta',
      ],
      RETURN_DOM: true,
    });
    if (!body) return '';
    flattenDeep(body);
    return body.innerHTML;
  } finally {
    DOMPurify.removeHook('afterSanitizeAttributes', tidyElement);
  }
}

/** The agreement text, or "" when it cannot be fetched (the dialog then opens empty). */
export async function fetchAgreement(getDocument: (id: number) => Promise<unknown>): Promise<string> {
  try {
    const reply = (await getDocument(4)) as { content?: unknown } | null;
    return typeof reply?.content === 'string' ? reply.content : '';
  } catch (error) {
    console.error('获取用户协议失败：', error);
    return '';
  }
}
