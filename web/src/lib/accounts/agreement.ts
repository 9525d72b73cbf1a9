import DOMPurify from 'dompurify';

/**
 * The agreement is markup from the server shown inside a page that can call host
 * commands, so nothing executable may survive: scripts, handlers, frames, forms
 * and script addresses are removed, ordinary text formatting stays.
 */
export function sanitizeAgreement(html: string): string {
  if (!html) return '';
  // A followed link would replace the application in its one window; a link may
  // only ask for a window of its own.
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName === 'A' && node.hasAttribute('href')) {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
    }
  });
  try {
    return DOMPurify.sanitize(html, {
      USE_PROFILES: { html: true },
      FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed'],
    });
  } finally {
    DOMPurify.removeHook('afterSanitizeAttributes');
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
