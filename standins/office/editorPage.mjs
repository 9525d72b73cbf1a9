// The stand-in's browser editor: one plain text area per opened file. It speaks
// the page's editor protocol over postMessage with its parent window:
//   editor -> page  {channel, type: 'hello'}                       once loaded
//   page -> editor  {channel, type: 'open', kind, appId, fileId, token}
//   editor -> page  {channel, type: 'fileOpen', fileId, name}      then {type: 'ready'}
//                   {channel, type: 'error', message}              when the file cannot be opened
//   page -> editor  {channel, type: 'insertText', id, text}
//   editor -> page  {channel, type: 'reply', id, ok, error?}
// The token travels only in messages to and from the parent, never in an address.
export const EDITOR_PAGE = `<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>在线编辑</title>
<style>
  html, body { margin: 0; height: 100%; font-family: sans-serif; }
  body { display: flex; flex-direction: column; }
  h1 { margin: 0; padding: 8px 12px; font-size: 14px; color: #0c1124; border-bottom: 1px solid #dbdfe6; }
  textarea { flex: 1; border: 0; padding: 16px; font-size: 14px; resize: none; outline: none; }
</style>
</head>
<body>
<h1 id="title">正在打开文档...</h1>
<textarea id="doc" aria-label="文档内容" disabled></textarea>
<script>
(() => {
  const CHANNEL = 'tenurist-office';
  const title = document.getElementById('title');
  const doc = document.getElementById('doc');
  let parentOrigin = null;
  let opened = false;
  const post = (message) => parentOrigin && window.parent.postMessage({ channel: CHANNEL, ...message }, parentOrigin);

  async function open(message) {
    try {
      const res = await fetch('v1/files/' + encodeURIComponent(String(message.fileId)), {
        headers: { 'X-App-Id': String(message.appId ?? ''), Authorization: String(message.token ?? '') },
      });
      const body = await res.json().catch(() => ({}));
      if (!res.ok || body.code !== 0) throw new Error(body.msg || 'HTTP ' + res.status);
      title.textContent = body.data.name;
      doc.disabled = false;
      opened = true;
      post({ type: 'fileOpen', fileId: body.data.id, name: body.data.name });
      setTimeout(() => post({ type: 'ready' }), 0);
    } catch (error) {
      title.textContent = '文档打开失败: ' + error.message;
      post({ type: 'error', message: error.message });
    }
  }

  function insertText(message) {
    if (!opened) return post({ type: 'reply', id: message.id, ok: false, error: 'no document is open' });
    const at = doc.selectionEnd ?? doc.value.length;
    const text = String(message.text);
    doc.value = doc.value.slice(0, at) + text + doc.value.slice(at);
    doc.selectionStart = doc.selectionEnd = at + text.length;
    post({ type: 'reply', id: message.id, ok: true });
  }

  window.addEventListener('message', (event) => {
    const message = event.data;
    if (event.source !== window.parent || !message || message.channel !== CHANNEL) return;
    if (message.type === 'open') {
      // A page on a scheme without a tuple origin reports "null", which cannot be a target.
      parentOrigin = event.origin === 'null' ? '*' : event.origin;
      open(message);
    } else if (message.type === 'insertText' && (parentOrigin === '*' || event.origin === parentOrigin)) {
      insertText(message);
    }
  });
  window.parent.postMessage({ channel: CHANNEL, type: 'hello' }, '*');
})();
</script>
</body>
</html>
`;
