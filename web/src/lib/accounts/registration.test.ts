import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
  approvePath,
  approveView,
  openCompany,
  periodEnd,
  RegistrationWizard,
  submitCompany,
  type OpeningServices,
  type RegistrationServices,
} from './registration';

const PHONE = '13911112222';
const LICENCE = { code: 1, Name: '绿野林业科技有限公司', RegNum: '91530100MA6K000042', Person: '陈绿野' };

function fakeServices(overrides: Partial<RegistrationServices> = {}) {
  const services: RegistrationServices = {
    validatePhone: (phone) => (!phone ? '请输入手机号' : /^1[3-9]\d{9}$/.test(phone) ? '' : '请输入正确的手机号'),
    sendMsgCode: vi.fn(async () => ({ code: 1, no: 'sms-1', registered: false })),
    registerLicense: vi.fn(async () => ({ ...LICENCE })),
    registerIdCard: vi.fn(async () => ({ code: 1, Name: '陈绿野' })),
    setAuthInfo: vi.fn(),
    setBusinessLicense: vi.fn(),
    setIdCard: vi.fn(),
    toOpenLogin: vi.fn(),
    leave: vi.fn(),
    toast: vi.fn(),
    toastError: vi.fn(),
    setLoading: vi.fn(),
    ...overrides,
  };
  return services;
}

/** An answer that is not a success, as the API client rejects with it. */
function rejection(status: number, data: unknown): Error {
  return Object.assign(new Error('请求失败'), { response: { status, data } });
}

describe('registration wizard: SMS code', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('starts on the licence step only when opened from the login page', () => {
    expect(get(new RegistrationWizard(fakeServices(), 'merchant').state).screen).toBe('licence');
    for (const from of [null, '', 'other']) {
      const state = get(new RegistrationWizard(fakeServices(), from).state);
      expect([state.screen, state.nextDisabled]).toEqual(['idCard', true]);
    }
  });

  it('counts 60 s down, enables 下一步 and keeps the number of the code', async () => {
    const services = fakeServices();
    const wizard = new RegistrationWizard(services, 'merchant');
    await wizard.sendCode(PHONE);
    expect(services.sendMsgCode).toHaveBeenCalledWith(PHONE, 'register');
    expect(get(wizard.state)).toMatchObject({ secondsLeft: 60, nextDisabled: false, msgNo: 'sms-1' });
    expect(services.toast).toHaveBeenCalledWith('验证码已发送成功');
    await wizard.sendCode(PHONE);
    expect(services.sendMsgCode).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(get(wizard.state).secondsLeft).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(get(wizard.state).secondsLeft).toBe(0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(get(wizard.state).secondsLeft).toBe(0);
    await wizard.sendCode(PHONE);
    expect(services.sendMsgCode).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['an empty phone', '', undefined, '请输入手机号'],
    ['a malformed phone', '1391111222', undefined, '请输入正确的手机号'],
    ['a refused send', PHONE, async () => ({ code: 0, error: '发送过于频繁' }), '发送过于频繁'],
    ['a refusal without text', PHONE, async () => ({ code: 0 }), '发送失败'],
    ['a failed request', PHONE, async () => Promise.reject(new Error('网络连接失败，请检查网络设置')), '发送失败：网络连接失败，请检查网络设置'],
  ])('%s shows its message and starts no countdown', async (_, phone, sendMsgCode, message) => {
    const services = fakeServices(sendMsgCode ? { sendMsgCode: vi.fn(sendMsgCode) } : {});
    const wizard = new RegistrationWizard(services, 'merchant');
    await wizard.sendCode(phone);
    expect(services.toastError).toHaveBeenCalledWith(message);
    expect(get(wizard.state)).toMatchObject({ secondsLeft: 0, nextDisabled: true, msgNo: '' });
  });

  it('a registered phone still counts down but keeps no SMS number', async () => {
    const services = fakeServices({ sendMsgCode: vi.fn(async () => ({ code: 1, no: 'sms-9', registered: true })) });
    const wizard = new RegistrationWizard(services, 'merchant');
    await wizard.sendCode(PHONE);
    expect(services.toastError).toHaveBeenCalledWith('该手机号已被注册');
    expect(get(wizard.state)).toMatchObject({ secondsLeft: 60, nextDisabled: false, msgNo: '' });
  });

  it('enables 下一步 when both fields are filled and left', () => {
    const wizard = new RegistrationWizard(fakeServices(), 'merchant');
    wizard.fieldsChanged(PHONE, '');
    expect(get(wizard.state).nextDisabled).toBe(true);
    wizard.fieldsChanged(PHONE, '123456');
    expect(get(wizard.state).nextDisabled).toBe(false);
  });
});

describe('registration wizard: recognition', () => {
  async function wizardWithCode(services: RegistrationServices) {
    const wizard = new RegistrationWizard(services, 'merchant');
    await wizard.sendCode(PHONE);
    wizard.destroy();
    return wizard;
  }

  it('goes from the licence to the identity card to the check form, storing each answer', async () => {
    const services = fakeServices();
    const wizard = await wizardWithCode(services);
    await wizard.submitLicence(PHONE, '654321');
    expect(services.toastError).toHaveBeenCalledWith('请上传营业执照');
    expect(services.registerLicense).not.toHaveBeenCalled();

    wizard.setPicture('licence', 'data:image/jpeg;base64,TA==');
    await wizard.submitLicence(PHONE, '654321');
    expect(services.registerLicense).toHaveBeenCalledWith('654321', 'data:image/jpeg;base64,TA==', 'sms-1');
    expect(services.setAuthInfo).toHaveBeenCalledWith('654321', 'sms-1', PHONE);
    expect(services.setBusinessLicense).toHaveBeenCalledWith(LICENCE);
    expect(get(wizard.state).screen).toBe('idCard');

    wizard.setPicture('front', 'data:image/jpeg;base64,Rg==');
    await wizard.submitIdCard('654321');
    expect(services.toastError).toHaveBeenLastCalledWith('请上传身份证正反面照片');
    wizard.setPicture('back', 'data:image/jpeg;base64,Qg==');
    await wizard.submitIdCard('654321');
    expect(services.registerIdCard).toHaveBeenCalledWith('sms-1', '654321', 'data:image/jpeg;base64,Rg==', 'data:image/jpeg;base64,Qg==');
    expect(services.setIdCard).toHaveBeenCalledWith({ code: 1, Name: '陈绿野' });
    expect(get(wizard.state)).toMatchObject({ screen: 'verify', data: { business: LICENCE, idCard: { Name: '陈绿野' } } });
    expect(vi.mocked(services.setLoading).mock.calls).toEqual([[true], [false], [true], [false]]);
  });

  it.each([
    ['a refused licence', async () => ({ code: 0, error: '执照不清晰' }), '营业执照识别失败：执照不清晰'],
    ['a rejected licence request', async () => Promise.reject(rejection(500, { code: 0 })), '请使用正确验证码以及营业执照'],
  ])('%s stays on the licence step', async (_, registerLicense, message) => {
    const services = fakeServices({ registerLicense: vi.fn(registerLicense) });
    const wizard = await wizardWithCode(services);
    wizard.setPicture('licence', 'data:image/png;base64,TA==');
    await wizard.submitLicence(PHONE, '1');
    expect(services.toastError).toHaveBeenCalledWith(message);
    expect(get(wizard.state).screen).toBe('licence');
    expect(services.setLoading).toHaveBeenLastCalledWith(false);
    expect(services.toOpenLogin).not.toHaveBeenCalled();
  });

  it('a licence of a company on a sibling platform leads to the opening page with its record', async () => {
    const body = { code: 2, error: '该企业已在其他平台注册', Name: '林海林业有限公司', RegNum: '91530100MA6K000007' };
    const services = fakeServices({ registerLicense: vi.fn(async () => Promise.reject(rejection(400, body))) });
    const wizard = await wizardWithCode(services);
    wizard.setPicture('licence', 'data:image/png;base64,TA==');
    await wizard.submitLicence(PHONE, '777777');
    expect(services.setAuthInfo).toHaveBeenCalledWith('777777', 'sms-1', PHONE);
    expect(services.setBusinessLicense).toHaveBeenCalledWith(body);
    expect(services.toOpenLogin).toHaveBeenCalledOnce();
    expect(services.toastError).not.toHaveBeenCalled();
  });

  it.each([
    ['a refused identity card', async () => ({ code: 0, error: '照片模糊' }), '身份证识别失败：照片模糊'],
    ['a failed request', async () => Promise.reject(new Error('服务器错误')), '身份证识别失败：服务器错误'],
  ])('%s stays on the identity-card step', async (_, registerIdCard, message) => {
    const services = fakeServices({ registerIdCard: vi.fn(registerIdCard) });
    const wizard = new RegistrationWizard(services, null);
    wizard.setPicture('front', 'f');
    wizard.setPicture('back', 'b');
    await wizard.submitIdCard('1');
    expect(services.toastError).toHaveBeenCalledWith(message);
    expect(get(wizard.state).screen).toBe('idCard');
    expect(services.setIdCard).not.toHaveBeenCalled();
  });

  it('walks back from the check form to the identity card, the licence (forgetting its picture) and out', async () => {
    const services = fakeServices();
    const wizard = await wizardWithCode(services);
    wizard.setPicture('licence', 'L');
    await wizard.submitLicence(PHONE, '1');
    wizard.setPicture('front', 'F');
    wizard.setPicture('back', 'B');
    await wizard.submitIdCard('1');
    wizard.back();
    expect(get(wizard.state)).toMatchObject({ screen: 'idCard', licence: 'L', front: 'F', back: 'B' });
    wizard.back();
    expect(get(wizard.state)).toMatchObject({ screen: 'licence', licence: '', front: 'F' });
    expect(services.leave).not.toHaveBeenCalled();
    wizard.back();
    expect(services.leave).toHaveBeenCalledOnce();
  });
});

describe('check form submission', () => {
  const base = {
    data: { business: { Person: '陈绿野' }, idCard: { Name: '陈绿野' } },
    msgNo: 'sms-1',
    msgCode: '654321',
    form: { postcode: '650000', phone: '0871-1', fax: '', email: '', website: '', remark: '' },
    logo: 'data:image/png;base64,TA==',
  };
  const services = (registerCompany = vi.fn(async () => ({ code: 1 }))) => ({ registerCompany, toastError: vi.fn(), setLoading: vi.fn() });

  it('sends the SMS number, the code, the fields and the logo', async () => {
    const s = services();
    expect(await submitCompany(s, base)).toBe(true);
    expect(s.registerCompany).toHaveBeenCalledWith('sms-1', '654321', { ...base.form, logo: base.logo });
    expect(s.setLoading.mock.calls).toEqual([[true], [false]]);
  });

  it.each([
    ['no logo', { logo: '' }, '请上传企业LOGO'],
    ['another name on the identity card', { data: { business: { Person: '陈绿野' }, idCard: { Name: '陈绿野 ' } } }, '身份证姓名与营业执照法人名称不一致'],
    ['a card without a name', { data: { business: { Person: '陈绿野' }, idCard: {} } }, '身份证姓名与营业执照法人名称不一致'],
  ])('%s is refused before any request', async (_, change, message) => {
    const s = services();
    expect(await submitCompany(s, { ...base, ...change })).toBe(false);
    expect(s.toastError).toHaveBeenCalledWith(message);
    expect(s.registerCompany).not.toHaveBeenCalled();
  });

  it('passes the name test when both names are missing', async () => {
    const s = services();
    expect(await submitCompany(s, { ...base, data: { business: {}, idCard: {} } })).toBe(true);
  });

  it.each([
    ['a rejected request', async () => Promise.reject(new Error('x')), '提交失败'],
    ['an answer that refuses the registration', async () => ({ code: 0, error: '该手机号已被注册' }), '该手机号已被注册'],
  ])('%s does not count as registered', async (_, registerCompany, message) => {
    const s = services(vi.fn(registerCompany));
    expect(await submitCompany(s, base)).toBe(false);
    expect(s.toastError).toHaveBeenCalledWith(message);
    expect(s.setLoading).toHaveBeenLastCalledWith(false);
  });
});

describe('opening a company registered on a sibling platform', () => {
  const licence = { Name: '林海林业有限公司', RegNum: '91530100MA6K000007' };
  const fakeOpening = (registerInject: OpeningServices['registerInject'] = vi.fn(async () => ({ code: 1 }))) => ({
    registerInject: vi.fn(registerInject),
    toastError: vi.fn(),
    setLoading: vi.fn(),
    goTo: vi.fn(),
  });
  const input = (form: Partial<{ name: string; IdNum: string; sync: boolean }>) => ({
    licence,
    msgNo: 'n',
    msgCode: 'c',
    form: { name: '陈海', IdNum: 'x', sync: true, ...form },
  });

  it.each([
    [{ name: '' }, '请填写完整信息'],
    [{ IdNum: '' }, '请填写完整信息'],
    [{ name: '', sync: false }, '请填写完整信息'],
    [{ sync: false }, '请勾选同步本公司部门和用户信息到本软件中'],
  ])('%j is refused with %s', async (form, message) => {
    const s = fakeOpening();
    await openCompany(s, input(form));
    expect(s.toastError).toHaveBeenCalledWith(message);
    expect(s.registerInject).not.toHaveBeenCalled();
  });

  it('sends the legal person, the number, the licence number and sync, then shows the success page', async () => {
    const s = fakeOpening();
    await openCompany(s, input({}));
    expect(s.registerInject).toHaveBeenCalledWith('n', 'c', { name: '陈海', IdNum: 'x', RegNum: licence.RegNum, sync: true });
    expect(s.goTo).toHaveBeenCalledWith('/approve?status=openSuccess');
    expect(s.setLoading.mock.calls).toEqual([[true], [false]]);
  });

  it.each([
    ['a rejected call', async () => Promise.reject(new Error('失败 & 原因 #2')), '失败 & 原因 #2'],
    ['an answer that refuses the opening', async () => ({ code: 0, error: '法人信息不一致' }), '法人信息不一致'],
  ])('%s shows the failure page with the whole text', async (_, registerInject, text) => {
    const s = fakeOpening(registerInject);
    await openCompany(s, input({}));
    const path = s.goTo.mock.calls[0][0] as string;
    const query = new URL(path, 'http://x').searchParams;
    expect([query.get('status'), query.get('msg')]).toEqual(['openFail', text]);
  });
});

describe('result page and helpers', () => {
  it.each([
    ['registerSuccess', null, { failed: false, title: '注册成功！', text: '', button: '去登录' }],
    ['openSuccess', null, { failed: false, title: '开通成功！', text: '', button: '去登录' }],
    [null, null, { failed: false, title: '开通成功！', text: '', button: '去登录' }],
    ['other', 'x', { failed: false, title: '开通成功！', text: '', button: '去登录' }],
    ['openFail', null, { failed: true, title: '开通失败！', text: '', button: '返回' }],
    ['openFail', '法人信息不一致', { failed: true, title: '开通失败！', text: '法人信息不一致', button: '返回' }],
  ])('status %j with msg %j', (status, msg, view) => {
    expect(approveView(status, msg)).toEqual(view);
  });

  it('builds result addresses whose texts survive the query', () => {
    expect(approvePath('registerSuccess')).toBe('/approve?status=registerSuccess');
    const query = new URL(approvePath('openFail', 'a&b=c#d 中'), 'http://x').searchParams;
    expect(query.get('msg')).toBe('a&b=c#d 中');
  });

  it.each([
    ['2018-06-18至2048-06-17', '2048-06-17'],
    ['长期', ''],
    [undefined, ''],
  ])('licence period %j ends %j', (period, end) => {
    expect(periodEnd(period)).toBe(end);
  });
});
