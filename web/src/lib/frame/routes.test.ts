import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn(async () => {}) }));

const { ROUTES, nav } = await import('./routes');
const { goto } = await import('$app/navigation');

const routesDir = resolve(__dirname, '../../routes');
const pageFile = (path: string) => resolve(routesDir, '.' + path, '+page.svelte');

describe('route table', () => {
  it('has a page for every route constant and for /subject-info, with the exact case', () => {
    expect(Object.keys(ROUTES)).toHaveLength(11);
    for (const path of [...Object.values(ROUTES), '/subject-info']) {
      expect(existsSync(pageFile(path)), path).toBe(true);
    }
    expect(ROUTES.IDENTITYAUTH).toBe('/IdentityAuth');
    expect(ROUTES.TEST).toBe('/Test');
  });

  it('route files stay thin: each imports its page from $lib', () => {
    for (const path of [...Object.values(ROUTES), '/subject-info']) {
      expect(readFileSync(pageFile(path), 'utf8'), path).toMatch(/import \w+ from '\$lib\/(accounts|projects|tenure|admin|map|frame)\/[\w/]+\.svelte'/);
    }
  });
});

describe('nav', () => {
  it('to navigates through the router with the query kept', async () => {
    await nav.to(ROUTES.PROJECT_HOME + '?projectId=p1');
    expect(goto).toHaveBeenCalledWith('/project/home?projectId=p1');
  });

  it('back steps back in history', () => {
    const back = vi.spyOn(history, 'back').mockImplementation(() => {});
    nav.back();
    expect(back).toHaveBeenCalledTimes(1);
  });
});
