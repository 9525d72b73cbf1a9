/**
 * Contract templates: the word-processing files kept on the online-office
 * service, reached through the maker's proxy for that service. The proxy has a
 * client of its own: it is not the business API, sends no login token and has
 * its own answer form.
 */
import { settings } from '$lib/frame/settings';
import { MENU_TEMPLATES } from '$lib/frame/shell/menuRights';
import { checkMenuWrite } from '$lib/frame/shell/menuRightsGate';

export interface TemplateFile {
  id: string | number;
  name: string;
}

export const OFFICE_PROXY_PATH = '/weboffice-koa-sdk';
export const PROXY_TIMEOUT_MS = 30000;

export interface ProxyReply {
  status: number;
  ok: boolean;
  body: unknown;
}

export interface ProxyClient {
  request(method: 'GET' | 'POST' | 'DELETE', path: string): Promise<ProxyReply>;
}

/** A client on the proxy's base address; the answer's body is read as JSON when it is JSON. */
export function createProxyClient(base: string, fetchImpl: typeof fetch = (...a) => fetch(...a)): ProxyClient {
  return {
    async request(method, path) {
      // AbortSignal.timeout is newer than the program's web view.
      const abort = new AbortController();
      const timer = setTimeout(() => abort.abort(), PROXY_TIMEOUT_MS);
      try {
        const res = await fetchImpl(base + path, {
          method,
          headers: { 'Content-Type': 'application/json' },
          signal: abort.signal
        });
        return reply(res, await res.text());
      } finally {
        clearTimeout(timer);
      }
    }
  };
}

function reply(res: Response, text: string): ProxyReply {
  let body: unknown = text;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    // not JSON: the text stays as it is
  }
  return { status: res.status, ok: res.ok, body };
}

export const officeProxy = createProxyClient(settings.officeOrigin + OFFICE_PROXY_PATH);

function isTemplateFile(value: unknown): value is TemplateFile {
  const file = value as TemplateFile | null;
  return !!file && typeof file.name === 'string' && (typeof file.id === 'string' || typeof file.id === 'number');
}

/**
 * The template files. Success is the HTTP status and the body's `code` 0, not
 * the status text, which HTTP/2 answers do not carry at all. Any other answer or
 * a failed request gives an empty list.
 */
export async function listTemplates(client: ProxyClient = officeProxy): Promise<TemplateFile[]> {
  try {
    const reply = await client.request('GET', '/v1/files?limit=100');
    const body = reply.body as { code?: unknown; data?: { data?: unknown } } | null;
    if (!reply.ok || body?.code !== 0 || !Array.isArray(body.data?.data)) return [];
    return body.data.data.filter(isTemplateFile);
  } catch {
    return [];
  }
}

/** Asks the service for a new document; true when it answered with success (false when the user may not add one). */
export async function createTemplate(client: ProxyClient = officeProxy): Promise<boolean> {
  try {
    checkMenuWrite(MENU_TEMPLATES, 'add');
    return (await client.request('POST', '/v1/docx')).ok;
  } catch {
    return false;
  }
}

/**
 * Deletes one template file. A request always names the file: an empty id is
 * refused here rather than sent as a delete of the whole collection.
 */
export async function deleteTemplate(id: TemplateFile['id'], client: ProxyClient = officeProxy): Promise<boolean> {
  const key = String(id ?? '');
  if (key === '') return false;
  try {
    checkMenuWrite(MENU_TEMPLATES, 'del');
    return (await client.request('DELETE', `/v1/files/${encodeURIComponent(key)}`)).ok;
  } catch {
    return false;
  }
}

/** A card's name: its first 10 characters and "..." when it is longer. */
export function shortName(name: string): string {
  return name.length > 10 ? `${name.slice(0, 10)}...` : name;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where the operations menu opens: at the button's top-left corner measured from
 * the grid's (plus the grid's scroll offset), then pulled back so that it keeps
 * 40 px from the window's right edge and 24 px from its bottom.
 */
export function menuPosition(
  button: Pick<Box, 'left' | 'top'>,
  grid: Pick<Box, 'left' | 'top'>,
  scrollTop: number,
  menu: Pick<Box, 'width' | 'height'>,
  window: { width: number; height: number }
): { left: number; top: number } {
  let left = button.left - grid.left;
  let top = button.top - grid.top + scrollTop;
  if (grid.left + left + menu.width + 40 > window.width) left = window.width - grid.left - 40 - menu.width;
  if (grid.top + top - scrollTop + menu.height + 24 > window.height) top = window.height - grid.top - 24 - menu.height + scrollTop;
  return { left, top };
}

export interface PlaceholderGroup {
  title: string;
  entries: readonly string[];
}

export const PLACEHOLDER_GROUPS: readonly PlaceholderGroup[] = Object.freeze([
  { title: '申请人信息', entries: ['姓名', '证件种类', '证件号', '通讯地址', '联系电话', '代理人姓名', '代理人电话'] },
  { title: '申请事由', entries: ['集体土地所有权', '林地使用权', '林地承包经营权', '林地经营权', '联系电话', '代理人姓名', '代理人电话'] }
]);

/** The text a placeholder entry inserts into the document. */
export function placeholderText(entry: string): string {
  return `{{${entry}}}`;
}
