import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { LoginController, type LoginReply, type LoginServices } from './loginController';

function fakeServices(overrides: Partial<LoginServices> = {}) {
  const calls: string[] = [];
  const services: LoginServices = {
    validatePhone: (phone) => (!phone ? '请输入手机号' : /^1[3-9]\d{9}$/.test(phone) ? '' : '请输入正确的手机号'),
    sendMsgCode: vi.fn(async () => ({ no: 'sms-1' })),
    login: vi.fn(async () => ({ code: 1, token: 'tok', uid: 'u1' })),
    generateNo: vi.fn(() => 1234567890),
    wechatQR: vi.fn(async (no) => `qr?no=${no}`),
    checkQrStatus: vi.fn(async () => ({})),
    computeMenuPermissions: vi.fn(async () => {
      calls.push('permissions');
      return { '1': 15, '2': 0, '3': 0, '4': 0, '5': 0, '6': 0, '7': 0 };
    }),
    setUserInfo: vi.fn(() => void calls.push('userInfo')),
    setUserPermissions: vi.fn(() => void calls.push('setPermissions')),
    setToken: vi.fn(() => void calls.push('token')),
    keepPhone: vi.fn(),
    tokenStored: vi.fn(() => void calls.push('sync')),
    goToMain: vi.fn(() => void calls.push('main')),
    toast: vi.fn(),
    toastError: vi.fn(),
    setLoading: vi.fn(),
    ...overrides,
  };
  return { services, calls };
}

const form = { phone: '13800000000', code: '123456', agreed: true };

describe('SMS code and countdown', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['', '请输入手机号'],
    ['12800000000', '请输入正确的手机号'],
    ['1380000000', '请输入正确的手机号'],
  ])('phone %j is refused with %s and starts no countdown', async (phone, message) => {
    const { services } = fakeServices();
    const login = new LoginController(services);
    await login.sendCode(phone);
    expect(services.toastError).toHaveBeenCalledWith(message);
    expect(services.sendMsgCode).not.toHaveBeenCalled();
    expect(get(login.state).counting).toBe(false);
  });

  it('counts 60 down to 0 and reads idle again 61 s after the click', async () => {
    const { services } = fakeServices();
    const login = new LoginController(services);
    await login.sendCode(form.phone);
    expect(get(login.state)).toMatchObject({ counting: true, secondsLeft: 60 });
    expect(services.toast).toHaveBeenCalledWith('验证码已发送成功');
    expect(login.msgNo).toBe('sms-1');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(get(login.state)).toMatchObject({ counting: true, secondsLeft: 0 });
    await login.sendCode(form.phone);
    expect(services.sendMsgCode).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(get(login.state).counting).toBe(false);
    login.destroy();
  });

  it('keeps counting after a failed send and leaves the SMS number unchanged', async () => {
    const { services } = fakeServices({ sendMsgCode: vi.fn(async () => Promise.reject(new Error('down'))) });
    const login = new LoginController(services);
    await login.sendCode(form.phone);
    expect(services.toastError).toHaveBeenCalledWith('验证码发送失败');
    expect(get(login.state).counting).toBe(true);
    expect(login.msgNo).toBe('');
    expect(services.setLoading).toHaveBeenLastCalledWith(false);
    login.destroy();
  });
});

describe('phone login', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('checks the agreement before the code', async () => {
    const { services } = fakeServices();
    const login = new LoginController(services);
    await login.login({ ...form, code: '', agreed: false });
    expect(services.toastError).toHaveBeenCalledWith('请先阅读并同意用户协议');
    await login.login({ ...form, code: '' });
    expect(services.toastError).toHaveBeenLastCalledWith('请输入验证码');
    expect(services.login).not.toHaveBeenCalled();
  });

  it('stores user, rights and token in that order, then goes to the main page', async () => {
    const { services, calls } = fakeServices();
    const login = new LoginController(services);
    await login.sendCode(form.phone);
    await login.login({ ...form, phone: '13900000000' });
    expect(services.login).toHaveBeenCalledWith('13900000000', '123456', 'sms-1');
    expect(services.setUserInfo).toHaveBeenCalledWith({ code: 1, token: 'tok', uid: 'u1', phone: '13900000000' });
    expect(services.setToken).toHaveBeenCalledWith('tok');
    expect(calls).toEqual(['userInfo', 'permissions', 'setPermissions', 'token', 'sync', 'main']);
    expect(services.keepPhone).toHaveBeenCalledWith('13900000000');
    login.destroy();
  });

  it.each([
    [{ code: '1', token: 't' }, null],
    [{ code: 2 }, '暂未注册，请先注册'],
    [{ code: '2' }, '暂未注册，请先注册'],
    [{ code: 0, error: '验证码错误' }, '验证码错误'],
    [{ code: 0, msg: '验证码已失效' }, '验证码已失效'],
    [{ code: 0 }, '登录失败'],
    [null, '登录失败'],
  ])('reply %j', async (reply, message) => {
    const { services } = fakeServices({ login: vi.fn(async () => reply as LoginReply) });
    const login = new LoginController(services);
    await login.login(form);
    if (message) expect(services.toastError).toHaveBeenCalledWith(message);
    else expect(services.goToMain).toHaveBeenCalledTimes(1);
  });

  it('shows 登录失败 when the call is rejected', async () => {
    const { services } = fakeServices({ login: vi.fn(async () => Promise.reject(new Error('no device'))) });
    const login = new LoginController(services);
    await login.login(form);
    expect(services.toastError).toHaveBeenCalledWith('登录失败');
    expect(services.setLoading).toHaveBeenLastCalledWith(false);
  });

  it('ignores a second click within 3000 ms and completes only once', async () => {
    const { services } = fakeServices({ login: vi.fn(async () => ({ code: 0, error: 'x' })) });
    const login = new LoginController(services);
    await login.login(form);
    await login.login(form);
    expect(services.login).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(3000);
    (services.login as ReturnType<typeof vi.fn>).mockImplementation(async () => ({ code: 1, token: 't' }));
    await login.login(form);
    await vi.advanceTimersByTimeAsync(3000);
    await login.login(form);
    expect(services.login).toHaveBeenCalledTimes(3);
    expect(services.goToMain).toHaveBeenCalledTimes(1);
    expect(services.setToken).toHaveBeenCalledTimes(1);
  });
});

describe('QR login', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('polls every 3500 ms after the image and never overlaps checks', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const checkQrStatus = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    const { services } = fakeServices({ checkQrStatus });
    const login = new LoginController(services);
    await login.showQr();
    expect(get(login.state).qr).toEqual({ no: 1234567890, imageUrl: 'qr?no=1234567890', error: null });
    await vi.advanceTimersByTimeAsync(3499);
    expect(checkQrStatus).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(checkQrStatus).toHaveBeenCalledWith(1234567890);
    await vi.advanceTimersByTimeAsync(3500 * 3);
    expect(checkQrStatus).toHaveBeenCalledTimes(1);
    answer({});
    await vi.advanceTimersByTimeAsync(3500);
    expect(checkQrStatus).toHaveBeenCalledTimes(2);
    login.destroy();
  });

  it('logs in once with the reply as it comes and stops polling', async () => {
    const reply = { token: 'qr-token', uid: 'u2' };
    const { services } = fakeServices({ checkQrStatus: vi.fn(async () => reply) });
    const login = new LoginController(services);
    await login.showQr();
    await vi.advanceTimersByTimeAsync(3500 * 4);
    expect(services.checkQrStatus).toHaveBeenCalledTimes(1);
    expect(services.setUserInfo).toHaveBeenCalledWith(reply);
    expect(services.setToken).toHaveBeenCalledWith('qr-token');
    expect(services.goToMain).toHaveBeenCalledTimes(1);
  });

  it.each([
    [-1, [1000000001, 1000000002]],
    [-2, [1000000001, 1000000002]],
    [0, [1000000001, 1000000001]],
    [2, [1000000001, 1000000001]],
  ])('status refusal with code %i checks the numbers %j', async (code, expected) => {
    const numbers = [1000000001, 1000000002];
    const checkQrStatus = vi.fn(async (_no: unknown) => Promise.reject({ response: { data: { code } }, message: 'x' }));
    const { services } = fakeServices({ checkQrStatus, generateNo: vi.fn(() => numbers.shift() as number) });
    const login = new LoginController(services);
    await login.showQr();
    await vi.advanceTimersByTimeAsync(3500);
    await vi.advanceTimersByTimeAsync(3500);
    expect(checkQrStatus.mock.calls.map(([no]) => no)).toEqual(expected);
    expect(get(login.state).qr.error).toBeNull();
    login.destroy();
  });

  it.each([
    [{ response: { data: { code: 5 } }, message: '二维码已失效' }, '二维码已失效'],
    [{ response: { data: { code: '-1' } } }, '检查状态失败'],
  ])('any other refusal stops polling and shows its text', async (refusal, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const checkQrStatus = vi.fn(async () => Promise.reject(refusal));
    const { services } = fakeServices({ checkQrStatus });
    const login = new LoginController(services);
    await login.showQr();
    await vi.advanceTimersByTimeAsync(3500 * 3);
    expect(checkQrStatus).toHaveBeenCalledTimes(1);
    expect(get(login.state).qr.error).toBe(text);
  });

  it('shows 登录失败 with a new code on offer when storing a confirmed login fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { services } = fakeServices({
      checkQrStatus: vi.fn(async () => ({ token: 'qr-token' })),
      setToken: vi.fn(() => {
        throw new Error('storage full');
      }),
    });
    const login = new LoginController(services);
    await login.showQr();
    await vi.advanceTimersByTimeAsync(3500 * 3);
    expect(services.checkQrStatus).toHaveBeenCalledTimes(1);
    expect(services.goToMain).not.toHaveBeenCalled();
    expect(get(login.state).qr.error).toBe('登录失败');
  });

  it('shows 获取二维码失败 and does not poll when the image address fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { services } = fakeServices({ wechatQR: vi.fn(async () => Promise.reject(new Error('no device'))) });
    const login = new LoginController(services);
    await login.showQr();
    await vi.advanceTimersByTimeAsync(3500 * 2);
    expect(get(login.state).qr.error).toBe('获取二维码失败');
    expect(services.checkQrStatus).not.toHaveBeenCalled();
  });

  it('drops the answer for a number left behind by a tab switch', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const checkQrStatus = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    const { services } = fakeServices({ checkQrStatus });
    const login = new LoginController(services);
    await login.showQr();
    await vi.advanceTimersByTimeAsync(3500);
    login.hideQr();
    answer({ token: 'late' });
    await vi.advanceTimersByTimeAsync(3500 * 2);
    expect(checkQrStatus).toHaveBeenCalledTimes(1);
    expect(services.goToMain).not.toHaveBeenCalled();
  });
});
