import DOMPurify from 'dompurify';
import { describe, expect, it, vi } from 'vitest';
import { fetchAgreement, sanitizeAgreement } from './agreement';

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

  it('takes the content of document 4 and falls back to "" on a failure', async () => {
    const getDocument = vi.fn(async () => ({ code: 1, content: '<p>协议</p>' }));
    await expect(fetchAgreement(getDocument)).resolves.toBe('<p>协议</p>');
    expect(getDocument).toHaveBeenCalledWith(4);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(fetchAgreement(async () => Promise.reject(new Error('offline')))).resolves.toBe('');
    expect(error).toHaveBeenCalledWith('获取用户协议失败：', expect.any(Error));
  });
});
