// A minimal online-office service: the proxy's calls for the contract-template
// files (list, create, delete by id) under the proxy's path prefix, and a small
// browser editor page that speaks the page's editor protocol (see editorPage.mjs).
import { createJsonServer, sendBytes, sendJson } from '../lib/http.mjs';
import { EDITOR_PAGE } from './editorPage.mjs';

const PREFIX = '/weboffice-koa-sdk';
export const EDITOR_PATH = '/weboffice-editor/';
export const DEFAULT_OFFICE_APP_ID = 'TENURISTSTANDIN1';
export const DEFAULT_OFFICE_TOKEN = 'standin-office-token';
const FILE_PATH = new RegExp(`^${PREFIX}/v1/files/([^/]+)$`);
const EDITOR_FILE_PATH = /^\/weboffice-editor\/v1\/files\/([^/]+)$/;

export function createOfficeStandin({ extraOrigins = [], appId = DEFAULT_OFFICE_APP_ID, token = DEFAULT_OFFICE_TOKEN } = {}) {
  const files = [
    { id: 1, name: '林地经营权流转合同.docx' },
    { id: 2, name: '林木采伐委托协议.docx' },
    { id: 8, name: '集体林地承包经营权确认书模板.docx' },
  ];
  let nextId = 100;
  const find = (rawId) => files.findIndex((f) => String(f.id) === decodeURIComponent(rawId));
  const server = createJsonServer(
    (req, res) => {
      const url = new URL(req.url, 'http://standin');
      if (req.method === 'GET' && url.pathname === `${PREFIX}/v1/files`) {
        const limit = Math.max(0, Math.min(Number(url.searchParams.get('limit')) || 100, 1000));
        return sendJson(res, 200, { code: 0, msg: 'OK', data: { data: files.slice(0, limit), total: files.length } });
      }
      if (req.method === 'POST' && url.pathname === `${PREFIX}/v1/docx`) {
        const file = { id: nextId++, name: `新建文档${files.length + 1}.docx` };
        files.push(file);
        return sendJson(res, 200, { code: 0, msg: 'OK', data: file });
      }
      const fileMatch = FILE_PATH.exec(url.pathname);
      if (req.method === 'DELETE' && fileMatch) {
        const at = find(fileMatch[1]);
        if (at < 0) return sendJson(res, 404, { code: 404, msg: 'file not found' });
        files.splice(at, 1);
        return sendJson(res, 200, { code: 0, msg: 'OK' });
      }
      if (req.method === 'GET' && url.pathname === EDITOR_PATH) {
        return sendBytes(res, 200, 'text/html; charset=utf-8', Buffer.from(EDITOR_PAGE), { 'Cache-Control': 'no-store' });
      }
      // The editor page opens a file with the application id and the access token.
      const editorFile = req.method === 'GET' ? EDITOR_FILE_PATH.exec(url.pathname) : null;
      if (editorFile) {
        if (req.headers['x-app-id'] !== appId || req.headers.authorization !== token) {
          return sendJson(res, 401, { code: 401, msg: 'invalid application id or token' });
        }
        const at = find(editorFile[1]);
        if (at < 0) return sendJson(res, 404, { code: 404, msg: 'file not found' });
        return sendJson(res, 200, { code: 0, msg: 'OK', data: files[at] });
      }
      sendJson(res, 404, { code: 404, msg: 'not found' });
    },
    { extraOrigins },
  );
  return { server, files: () => files.map((f) => ({ ...f })) };
}
