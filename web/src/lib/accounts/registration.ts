/**
 * What the registration wizard does, without the page: the SMS code for the
 * registering phone, the licence and identity-card recognition, the check
 * form's submission and the way back through the screens. Services are passed
 * in, so the flow runs in unit tests with fakes and fake timers.
 */
import { get, writable, type Readable } from 'svelte/store';

export const REGISTER_COUNTDOWN_SECONDS = 60;

export type Reply = Record<string, any>;

export interface RegistrationServices {
  validatePhone(phone: string): string;
  sendMsgCode(phone: string, scene: 'register'): Promise<Reply>;
  registerLicense(code: string, base64: string, no: string): Promise<Reply>;
  registerIdCard(no: string, code: string, front: string, back: string): Promise<Reply>;
  setAuthInfo(code: string, no: string, phone: string): void;
  setBusinessLicense(data: Reply): void;
  setIdCard(data: Reply): void;
  toOpenLogin(): void;
  /** Leaves the wizard for the page that opened it (the login page when there is none). */
  leave(): void;
  toast(message: string): void;
  toastError(message: string): void;
  setLoading(show: boolean): void;
}

export type Screen = 'licence' | 'idCard' | 'verify';

export interface WizardState {
  screen: Screen;
  secondsLeft: number;
  nextDisabled: boolean;
  msgNo: string;
  licence: string;
  front: string;
  back: string;
  data: { business: Reply; idCard: Reply };
}

/** A reply counts as accepted only with `code` 1 (the number or its text). */
export function accepted(reply: unknown): boolean {
  return (reply as Reply | null)?.code == 1;
}

/** The text a refusing reply gives, else the fallback. */
export function refusalText(reply: unknown, fallback = ''): string {
  for (const text of [(reply as Reply | null)?.error, (reply as Reply | null)?.msg]) {
    if (typeof text === 'string' && text) return text;
  }
  return fallback;
}

export function errorText(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? message : String(error ?? '');
}

/** The business API's body of a rejected call, when there was an answer. */
function rejectionBody(error: unknown): Reply | undefined {
  const data = (error as { response?: { data?: unknown } } | null)?.response?.data;
  return data && typeof data === 'object' ? (data as Reply) : undefined;
}

export class RegistrationWizard {
  private readonly view: ReturnType<typeof writable<WizardState>>;
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(
    private readonly services: RegistrationServices,
    from: string | null
  ) {
    this.view = writable<WizardState>({
      screen: from === 'merchant' ? 'licence' : 'idCard',
      secondsLeft: 0,
      nextDisabled: true,
      msgNo: '',
      licence: '',
      front: '',
      back: '',
      data: { business: {}, idCard: {} },
    });
  }

  get state(): Readable<WizardState> {
    return { subscribe: this.view.subscribe };
  }

  private get current(): WizardState {
    return get(this.view);
  }

  private patch(change: Partial<WizardState>): void {
    this.view.update((state) => ({ ...state, ...change }));
  }

  setPicture(which: 'licence' | 'front' | 'back', dataUrl: string): void {
    this.patch({ [which]: dataUrl });
  }

  /** On leaving the phone or code field after an edit. */
  fieldsChanged(phone: string, code: string): void {
    this.patch({ nextDisabled: !phone || !code });
  }

  async sendCode(phone: string): Promise<void> {
    if (this.current.secondsLeft > 0) return;
    const invalid = this.services.validatePhone(phone);
    if (invalid) {
      this.services.toastError(invalid);
      return;
    }
    try {
      const reply = await this.services.sendMsgCode(phone, 'register');
      if (!accepted(reply)) {
        this.services.toastError(refusalText(reply, '发送失败'));
        return;
      }
      this.startCountdown();
      this.patch({ nextDisabled: false });
      if (reply.registered === true) {
        this.services.toastError('该手机号已被注册');
      } else {
        this.patch({ msgNo: reply.no === undefined || reply.no === null ? '' : String(reply.no) });
        this.services.toast('验证码已发送成功');
      }
    } catch (error) {
      this.services.toastError('发送失败：' + errorText(error));
    }
  }

  async submitLicence(phone: string, code: string): Promise<void> {
    const { licence, msgNo } = this.current;
    if (!licence) {
      this.services.toastError('请上传营业执照');
      return;
    }
    this.services.setLoading(true);
    try {
      const reply = await this.services.registerLicense(code, licence, msgNo);
      if (!accepted(reply)) {
        this.services.toastError('营业执照识别失败：' + refusalText(reply));
        return;
      }
      this.services.setAuthInfo(code, msgNo, phone);
      this.services.setBusinessLicense(reply);
      this.patch({ screen: 'idCard', data: { ...this.current.data, business: reply } });
    } catch (error) {
      const body = rejectionBody(error);
      if (body?.code === 2) {
        // Already registered on a sibling platform: the opening page takes over.
        this.services.setAuthInfo(code, msgNo, phone);
        this.services.setBusinessLicense(body);
        this.services.toOpenLogin();
      } else {
        this.services.toastError('请使用正确验证码以及营业执照');
      }
    } finally {
      this.services.setLoading(false);
    }
  }

  async submitIdCard(code: string): Promise<void> {
    const { front, back, msgNo } = this.current;
    if (!front || !back) {
      this.services.toastError('请上传身份证正反面照片');
      return;
    }
    this.services.setLoading(true);
    try {
      const reply = await this.services.registerIdCard(msgNo, code, front, back);
      if (!accepted(reply)) {
        this.services.toastError('身份证识别失败：' + refusalText(reply));
        return;
      }
      this.services.setIdCard(reply);
      this.patch({ screen: 'verify', data: { ...this.current.data, idCard: reply } });
    } catch (error) {
      this.services.toastError('身份证识别失败：' + errorText(error));
    } finally {
      this.services.setLoading(false);
    }
  }

  back(): void {
    const { screen } = this.current;
    if (screen === 'verify') this.patch({ screen: 'idCard' });
    else if (screen === 'idCard') this.patch({ screen: 'licence', licence: '' });
    else this.services.leave();
  }

  destroy(): void {
    // The countdown stops by itself at 0; nothing is left to tick once the page is gone.
    clearInterval(this.timer);
  }

  private startCountdown(): void {
    clearInterval(this.timer);
    this.patch({ secondsLeft: REGISTER_COUNTDOWN_SECONDS });
    this.timer = setInterval(() => {
      const left = this.current.secondsLeft - 1;
      this.patch({ secondsLeft: Math.max(left, 0) });
      if (left <= 0) clearInterval(this.timer);
    }, 1000);
  }
}

export interface CompanyForm {
  postcode: string;
  phone: string;
  fax: string;
  email: string;
  website: string;
  remark: string;
}

export interface SubmitServices {
  registerCompany(no: string, code: string, fields: Record<string, unknown>): Promise<Reply>;
  toastError(message: string): void;
  setLoading(show: boolean): void;
}

/**
 * The check form's "保存". True when the company was registered. A reply that
 * answers with a `code` other than 1 is a refusal, not a registration.
 */
export async function submitCompany(
  services: SubmitServices,
  input: { data: { business: Reply; idCard: Reply }; msgNo: string; msgCode: string; form: CompanyForm; logo: string }
): Promise<boolean> {
  if (!input.logo) {
    services.toastError('请上传企业LOGO');
    return false;
  }
  if (input.data.idCard?.Name !== input.data.business?.Person) {
    services.toastError('身份证姓名与营业执照法人名称不一致');
    return false;
  }
  services.setLoading(true);
  try {
    const reply = await services.registerCompany(input.msgNo, input.msgCode, { ...input.form, logo: input.logo });
    if (reply && typeof reply === 'object' && 'code' in reply && !accepted(reply)) {
      services.toastError(refusalText(reply, '提交失败'));
      return false;
    }
    return true;
  } catch {
    services.toastError('提交失败');
    return false;
  } finally {
    services.setLoading(false);
  }
}

/** The part of a licence period after "至"; empty when there is none. */
export function periodEnd(period: unknown): string {
  if (typeof period !== 'string') return '';
  const at = period.indexOf('至');
  return at < 0 ? '' : period.slice(at + 1);
}

export type ApproveStatus = 'registerSuccess' | 'openSuccess' | 'openFail';

/** The result page's address; the failure text is encoded so that all of it arrives. */
export function approvePath(status: ApproveStatus, msg?: string): string {
  const query = new URLSearchParams({ status });
  if (msg !== undefined) query.set('msg', msg);
  return '/approve?' + query.toString();
}

export interface OpeningForm {
  name: string;
  IdNum: string;
  sync: boolean;
}

export interface OpeningServices {
  registerInject(no: string, code: string, fields: Record<string, unknown>): Promise<Reply>;
  toastError(message: string): void;
  setLoading(show: boolean): void;
  goTo(path: string): void;
}

/** "下一步" of the opening page for a company already on a sibling platform. */
export async function openCompany(
  services: OpeningServices,
  input: { licence: Reply; msgNo: string; msgCode: string; form: OpeningForm }
): Promise<void> {
  const { form } = input;
  if (!form.name || !form.IdNum) {
    services.toastError('请填写完整信息');
    return;
  }
  if (!form.sync) {
    services.toastError('请勾选同步本公司部门和用户信息到本软件中');
    return;
  }
  services.setLoading(true);
  try {
    const reply = await services.registerInject(input.msgNo, input.msgCode, {
      name: form.name,
      IdNum: form.IdNum,
      RegNum: input.licence.RegNum,
      sync: form.sync,
    });
    const refused = reply && typeof reply === 'object' && 'code' in reply && !accepted(reply);
    services.goTo(refused ? approvePath('openFail', refusalText(reply, '请求失败')) : approvePath('openSuccess'));
  } catch (error) {
    services.goTo(approvePath('openFail', errorText(error)));
  } finally {
    services.setLoading(false);
  }
}

export interface ApproveView {
  failed: boolean;
  title: string;
  text: string;
  button: string;
}

export function approveView(status: string | null, msg: string | null): ApproveView {
  if (status === 'openFail') return { failed: true, title: '开通失败！', text: msg ?? '', button: '返回' };
  if (status === 'registerSuccess') return { failed: false, title: '注册成功！', text: '', button: '去登录' };
  return { failed: false, title: '开通成功！', text: '', button: '去登录' };
}
