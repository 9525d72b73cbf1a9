import DOMPurify from 'dompurify';
import { describe, expect, it, vi } from 'vitest';
import { fetchAgreement, MAX_AGREEMENT_CHARS, MAX_AGREEMENT_DEPTH, sanitizeAgreement } from './agreement';

describe('user agreement', () => {
  it('keeps formatting and drops everything that could run', () => {
    const html = sanitizeAgreement(
      '<h2>用户协议</h2><p onclick="alert(1)">第一条 <b>说明</b></p>' +
        '<script>window.__TENURIST_IPC__.invoke("delete_file")</script>' +
        '<img src="x" onerror="alert(2)"><a href="javascript:alert(3)">链接</a><iframe src="https://e.example"></iframe>',
    );
    expect(html).toContain('<h2>用户协议</h2>');
    expect(html).toContain('<b>说明</b>');
    for (const bad of ['<script', 'onclick', 'onerror', 'javascript:', '<iframe']) expect(html).not.toContain(bad);
  });

  it('never lets a link take over the window', () => {
    const holder = document.createElement('div');
    holder.innerHTML = sanitizeAgreement(
      '<p><a href="https://example.com/privacy" target="_self">隐私政策</a> <a name="top">顶部</a></p>',
    );
    const [link, anchor] = Array.from(holder.querySelectorAll('a'));
    expect(link.getAttribute('href')).toBe('https://example.com/privacy');
    expect(link.getAttribute('target')).toBe('_blank');
    expect(link.getAttribute('rel')).toBe('noopener noreferrer');
    expect(anchor.hasAttribute('target')).toBe(false);
    // The rule stays with the agreement and does not leak into other sanitising.
    expect(DOMPurify.sanitize('<a href="https://example.com">x</a>')).not.toContain('target');
  });

  it.each([
    ['a fixed layer over the window', '<div style="position:fixed;inset:0;z-index:99999;background:red">盖住</div>', 'position'],
    ['a transform out of the box', '<p style="transform:translate(-500px,-500px);color:#123">移走</p>', 'transform'],
    ['a page class with its own overlay', '<div class="layer kit-mask" id="map">类</div>', 'class='],
    ['a remote image', '<img src="https://tracker.example/p.gif">', 'tracker.example'],
    ['a remote responsive image', '<img srcset="https://tracker.example/a.png 2x">', 'tracker.example'],
    ['a remote background in a style', '<p style="background-image:url(https://tracker.example/b.png)">背景</p>', 'tracker.example'],
    ['a remote background via a shorthand', '<p style="background:url(//tracker.example/c.png)">背景</p>', 'tracker.example'],
    ['a remote style sheet', '<link rel="stylesheet" href="https://tracker.example/s.css"><p>正文</p>', 'tracker.example'],
    ['an imported style sheet', '<style>@import "https://tracker.example/i.css";</style><p>正文</p>', 'tracker.example'],
    ['remote media', '<video poster="https://tracker.example/v.jpg"><source src="https://tracker.example/v.mp4"></video>', 'tracker.example'],
    ['a table background', '<table background="https://tracker.example/t.png"><tr><td>格</td></tr></table>', 'tracker.example'],
    ['an escaped url in a style', '<p style="background:u\\72l(https://tracker.example/e.png)">转义</p>', 'tracker.example'],
  ])('drops %s', (_name, markup, gone) => {
    const html = sanitizeAgreement(markup);
    expect(html).not.toContain(gone);
  });

  it('keeps text formatting, inline images and ordinary links', () => {
    const image = 'data:image/png;base64,iVBORw0KGgo=';
    const html = sanitizeAgreement(
      `<p style="color: #333; text-align: center; position: absolute">居中</p><img src="${image}" alt="章">` +
        '<a href="https://example.com/privacy">隐私</a><a href="/main">站内</a>',
    );
    expect(html).toContain('style="color: #333; text-align: center"');
    expect(html).toContain(`src="${image}"`);
    expect(html).toContain('href="https://example.com/privacy"');
    expect(html).not.toContain('href="/main"');
  });

  it('bounds a huge and deeply nested agreement in length and depth, keeping its text', () => {
    const deep = '<div>'.repeat(200_000) + '深处' + '</div>'.repeat(200_000);
    const html = sanitizeAgreement('<p>开头</p>' + deep + '<p>'.repeat(100_000));
    expect(html.length).toBeLessThan(MAX_AGREEMENT_CHARS);
    const holder = document.createElement('div');
    holder.innerHTML = html;
    let deepest = 0;
    const walk: [Element, number][] = [[holder, 0]];
    while (walk.length) {
      const [node, level] = walk.pop()!;
      deepest = Math.max(deepest, level);
      for (const child of Array.from(node.children)) walk.push([child, level + 1]);
    }
    expect(deepest).toBeLessThanOrEqual(MAX_AGREEMENT_DEPTH);
    expect(holder.textContent).toContain('开头');
  });

  it('takes the content of document 4 and falls back to "" on a failure', async () => {
    const getDocument = vi.fn(async () => ({ code: 1, content: '<p>协议</p>' }));
    await expect(fetchAgreement(getDocument)).resolves.toBe('<p>协议</p>');
    expect(getDocument).toHaveBeenCalledWith(4);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(fetchAgreement(async () => Promise.reject(new Error('offline')))).resolves.toBe('');
    expect(error).toHaveBeenCalledWith('获取用户协议失败：', expect.any(Error));
  });
});
