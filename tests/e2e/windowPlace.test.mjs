// The place and size the window keeps between runs.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshHome, launchApp, startDisplay } from './driver.mjs';
import { moveResizeWindow, topLevelWindow, windowGeometry } from './x11.mjs';

describe('the place and size of the window', () => {
  let display;
  const home = freshHome('window');
  before(async () => {
    display = await startDisplay();
  });
  after(async () => {
    await display?.stop();
    rmSync(home, { recursive: true, force: true });
  });
  const placeOf = () => windowGeometry(display.display, topLevelWindow(display.display).id);

  test('are kept across restarts', async () => {
    const first = await launchApp({ home, display: display.display });
    try {
      // As the user would drag and resize it.
      await moveResizeWindow(display.display, topLevelWindow(display.display).id, { x: 230, y: 120, width: 1300, height: 760 });
      await first.waitForValue('the page at the new size', 'window.innerWidth === 1300 && window.innerHeight === 760');
    } finally {
      assert.equal(await first.close(), 0);
    }
    const second = await launchApp({ home, display: display.display });
    try {
      assert.deepEqual(placeOf(), { x: 230, y: 120, width: 1300, height: 760 });
      assert.deepEqual(await second.evaluate('[window.innerWidth, window.innerHeight]'), [1300, 760]);
    } finally {
      assert.equal(await second.close(), 0);
    }
  });

  test('a place off every screen is left to the system, at the kept size', async () => {
    // The screen is 1600 x 1000; the window was last on a monitor that is gone.
    writeFileSync(join(home, '.local/share/com.quarvo.vqz/window.json'),
      JSON.stringify({ x: 2400, y: 100, width: 1100, height: 700, maximized: false }));
    const app = await launchApp({ home, display: display.display });
    try {
      const place = placeOf();
      assert.deepEqual([place.width, place.height], [1100, 700]);
      assert.ok(place.x + 100 <= 1600, `reachable on the screen: ${JSON.stringify(place)}`);
    } finally {
      assert.equal(await app.close(), 0);
    }
  });
});
