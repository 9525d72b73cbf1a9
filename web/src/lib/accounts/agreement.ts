import DOMPurify from 'dompurify';

/**
 * The agreement is markup from the server shown inside a page that can call host
 * commands, so nothing executable may survive: scripts, handlers, frames, forms
 * and script addresses are removed, ordinary text formatting stays.
 */
export function sanitizeAgreement(html: string): string {
  if (!html) return '';
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed'],
  });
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
