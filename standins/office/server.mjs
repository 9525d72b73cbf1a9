// A minimal online-office proxy: lists the contract-template files and creates
// new documents, under the proxy's path prefix.
import { createJsonServer, sendJson } from '../lib/http.mjs';

const PREFIX = '/weboffice-koa-sdk';

export function createOfficeStandin({ extraOrigins = [] } = {}) {
  const files = [
    { id: 1, name: '林地经营权流转合同.docx' },
    { id: 2, name: '林木采伐委托协议.docx' },
    { id: 8, name: '集体林地承包经营权确认书模板.docx' },
  ];
  let nextId = 100;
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
      sendJson(res, 404, { code: 404, msg: 'not found' });
    },
    { extraOrigins },
  );
  return { server };
}
