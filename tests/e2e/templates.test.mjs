// Contract templates in the real program against the local stand-ins: the
// template list from the online-office proxy, a created template appearing in
// it, and a template opened in the editor frame.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { artifactDir } from './driver.mjs';
import { loginThroughPage, openMenu, programWithStandins } from './standins.mjs';

const run = programWithStandins();

const cardNames = `[...document.querySelectorAll('article.card .name')].map((n) => n.getAttribute('title'))`;

test('the template list loads, a created template appears, and a template opens in the editor', async () => {
  const { app, standins } = run;
  mkdirSync(artifactDir, { recursive: true });
  await loginThroughPage(app, standins);
  await openMenu(app, '合同模板');
  // On a busy machine the module's code and the list take their time; an empty
  // list ends the wait as well and fails below.
  await app.waitForValue(
    'the template list',
    `!document.querySelector('.loading-overlay') && (${cardNames}.length > 0 || document.body.textContent.includes('暂无合同模版'))`,
  );
  const listed = await app.evaluate(cardNames);
  assert.deepEqual(listed, ['林地经营权流转合同.docx', '林木采伐委托协议.docx', '集体林地承包经营权确认书模板.docx']);

  await app.click('button[aria-label="新建合同模版"]');
  await app.waitForValue('the created template', `${cardNames}.includes('新建文档4.docx') && !document.querySelector('.loading-overlay')`);
  await app.screenshot(join(artifactDir, 'templates-list.png'));

  await app.click('button[aria-label="林地经营权流转合同.docx的操作"]');
  await app.click('[role=menu] button', { text: '编辑' });
  await app.waitForValue('the file open in the editor', `!!document.querySelector('.editor[data-document-open="true"] iframe[title="在线编辑器"]')`);
  await app.click('aside .entry', { text: '姓名' });
  await app.screenshot(join(artifactDir, 'templates-editor.png'));
  await app.click('button.back', { text: '返回' });
  await app.waitForValue('the list again', `${cardNames}.length === 4`);
});
