import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createRegisterStore, defaultRegisterState, REGISTER_STORE_KEY } from './registerStore';
import { createToastStore } from './toastStore';
import { createLoadingStore } from './loadingStore';

const stored = () => JSON.parse(localStorage.getItem(REGISTER_STORE_KEY) ?? 'null');

describe('registerStore', () => {
  beforeEach(() => localStorage.clear());

  it('starts from the defaults without a stored record', () => {
    expect(get(createRegisterStore())).toEqual(defaultRegisterState());
  });

  it('takes only the persisted fields present in a partial record', () => {
    localStorage.setItem(
      REGISTER_STORE_KEY,
      JSON.stringify({ phone: 'x', msgCode: 'ignored', nowTab: { id: 3 }, userInfo: null })
    );
    expect(get(createRegisterStore())).toEqual({ ...defaultRegisterState(), phone: 'x', userInfo: null });
  });

  it('falls back to the defaults on invalid JSON and overwrites it on the next change', () => {
    localStorage.setItem(REGISTER_STORE_KEY, '{not json');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = createRegisterStore();
    expect(get(store)).toEqual(defaultRegisterState());
    expect(error).toHaveBeenCalledWith('加载缓存失败:', expect.any(SyntaxError));
    store.setAuthInfo('c', 'n', '13800000000');
    expect(stored()).toEqual({ phone: '13800000000', step: 0, userInfo: {}, userPermissions: {} });
  });

  it('persists exactly the four fields on every change, never the menu entry', () => {
    const store = createRegisterStore();
    store.setUserInfo({ uid: 'u1', token: 't' });
    store.setUserPermissions({ '1': 15, '2': 1 });
    store.setNowTab({ id: '3', name: '部门管理' });
    store.setCompanyInfo({ name: '公司' });
    expect(stored()).toEqual({ phone: '', step: 0, userInfo: { uid: 'u1', token: 't' }, userPermissions: { '1': 15, '2': 1 } });
    expect(get(store).nowTab).toEqual({ id: '3', name: '部门管理' });
    expect(get(store).companyData).toEqual({ name: '公司' });
    // A reload restores only the persisted part.
    expect(get(createRegisterStore())).toEqual({
      ...defaultRegisterState(),
      userInfo: { uid: 'u1', token: 't' },
      userPermissions: { '1': 15, '2': 1 }
    });
  });

  it('reset writes the defaults; clearCache removes the key and keeps the state', () => {
    const store = createRegisterStore();
    store.setAuthInfo('c', 'n', '13800000000');
    store.reset();
    expect(localStorage.getItem(REGISTER_STORE_KEY)).toBe('{"phone":"","step":0,"userInfo":{},"userPermissions":{}}');
    store.setUserInfo({ uid: 'u2' });
    store.clearCache();
    expect(localStorage.getItem(REGISTER_STORE_KEY)).toBeNull();
    expect(get(store).userInfo).toEqual({ uid: 'u2' });
  });

  it('keeps the in-memory change when storage refuses the write', () => {
    const store = createRegisterStore();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    store.setAuthInfo('c', 'n', 'p');
    expect(get(store).phone).toBe('p');
    expect(error).toHaveBeenCalledWith('Error saving register store to cache:', expect.any(DOMException));
  });
});

describe('toastStore', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it('removes a toast after its own duration and an error toast after 3000 ms', () => {
    const toasts = createToastStore();
    toasts.show('a', 'error', 1000);
    vi.advanceTimersByTime(1);
    toasts.error('b');
    expect(get(toasts)).toEqual([
      { id: 1_700_000_000_000, message: 'a', type: 'error' },
      { id: 1_700_000_000_001, message: 'b', type: 'error' }
    ]);
    vi.advanceTimersByTime(999);
    expect(get(toasts).map((t) => t.message)).toEqual(['b']);
    vi.advanceTimersByTime(2000);
    expect(get(toasts).map((t) => t.message)).toEqual(['b']);
    vi.advanceTimersByTime(1);
    expect(get(toasts)).toEqual([]);
  });

  it('defaults to a success toast of 3000 ms', () => {
    const toasts = createToastStore();
    toasts.show('ok');
    expect(get(toasts)[0].type).toBe('success');
    vi.advanceTimersByTime(2999);
    expect(get(toasts)).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(get(toasts)).toHaveLength(0);
  });

  it('drops toasts of the same millisecond together when the first one ends', () => {
    const toasts = createToastStore();
    toasts.show('short', 'success', 500);
    toasts.show('long', 'success', 5000);
    vi.advanceTimersByTime(500);
    expect(get(toasts)).toEqual([]);
  });

  it('never throws into the caller', () => {
    const toasts = createToastStore();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stop = toasts.subscribe((list) => {
      if (list.length) throw new Error('broken view');
    });
    expect(toasts.show('x')).toBeNull();
    expect(error).toHaveBeenCalledWith('Toast error (non-critical):', expect.any(Error));
    stop();
    toasts.clear();
    expect(get(toasts)).toEqual([]);
  });
});

describe('loadingStore', () => {
  it.each([
    ['show', (s: ReturnType<typeof createLoadingStore>) => s.show('加载中'), { show: true, text: '加载中' }],
    ['show without text', (s: ReturnType<typeof createLoadingStore>) => s.show(), { show: true, text: '' }],
    ['update', (s: ReturnType<typeof createLoadingStore>) => s.update('保存中'), { show: true, text: '保存中' }],
    ['set', (s: ReturnType<typeof createLoadingStore>) => s.set(false, 'x'), { show: false, text: 'x' }],
    ['hide', (s: ReturnType<typeof createLoadingStore>) => (s.show('a'), s.hide()), { show: false, text: '' }]
  ])('%s', (_name, act, expected) => {
    const store = createLoadingStore();
    act(store);
    expect(get(store)).toEqual(expected);
  });
});
