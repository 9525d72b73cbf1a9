/**
 * What the login page does, without the page: sending the SMS code, the phone
 * login and finishing a login (phone or QR). Everything outside is passed in, so
 * the flow can be driven in unit tests with fake services and fake timers.
 */
import { writable, type Readable } from 'svelte/store';
import { QrLoginPoller, SmsCountdown, type QrState } from './loginTimers';
import type { UserPermissions } from './menuPermissions';

export const LOGIN_LOCK_MS = 3000;
const LOGIN_FAILED = '登录失败';

export type LoginReply = Record<string, unknown> & { code?: unknown; token?: unknown; error?: unknown };

export interface LoginServices {
  validatePhone(phone: string): string;
  sendMsgCode(phone: string): Promise<{ no?: unknown } | null | undefined>;
  login(phone: string, code: string, no: string): Promise<LoginReply>;
  generateNo(): number | string;
  wechatQR(no: number | string): Promise<string>;
  checkQrStatus(no: number | string): Promise<unknown>;
  computeMenuPermissions(reply: LoginReply): Promise<UserPermissions>;
  setUserInfo(info: Record<string, unknown>): void;
  setUserPermissions(permissions: UserPermissions): void;
  setToken(token: string): void;
  /** Keeps the phone of a login for the form's next opening. */
  keepPhone(phone: unknown): void;
  /** Lets the document stores retry at once now that a token exists. */
  tokenStored(): void;
  goToMain(): void;
  toast(message: string): void;
  toastError(message: string): void;
  setLoading(show: boolean): void;
}

export interface LoginViewState {
  counting: boolean;
  secondsLeft: number;
  qr: QrState;
}

export interface LoginForm {
  phone: string;
  code: string;
  agreed: boolean;
}

/**
 * The text of a refused login: the reply's `error`, else its `msg`. A reply with
 * neither must still tell the user something rather than raise an empty message.
 */
function refusalText(reply: LoginReply | null | undefined): string {
  for (const text of [reply?.error, reply?.msg]) {
    if (typeof text === 'string' && text.trim()) return text;
  }
  return LOGIN_FAILED;
}

export class LoginController {
  private readonly view = writable<LoginViewState>({
    counting: false,
    secondsLeft: 0,
    qr: { no: null, imageUrl: '', error: null },
  });
  private readonly countdown: SmsCountdown;
  private readonly qr: QrLoginPoller;
  private smsNo = '';
  private locked = false;
  private lockTimer: ReturnType<typeof setTimeout> | undefined;
  private completed = false;

  constructor(private readonly services: LoginServices) {
    this.countdown = new SmsCountdown((state) => this.view.update((v) => ({ ...v, ...state })));
    this.qr = new QrLoginPoller({
      generateNo: () => services.generateNo(),
      wechatQR: (no) => services.wechatQR(no),
      checkQrStatus: (no) => services.checkQrStatus(no),
      onConfirmed: (reply) => this.complete(reply),
      onChange: (qr) => this.view.update((v) => ({ ...v, qr })),
    });
  }

  get state(): Readable<LoginViewState> {
    return { subscribe: this.view.subscribe };
  }

  /** The number of the last SMS code sent; the login sends it back. */
  get msgNo(): string {
    return this.smsNo;
  }

  async sendCode(phone: string): Promise<void> {
    const invalid = this.services.validatePhone(phone);
    if (invalid) {
      this.services.toastError(invalid);
      return;
    }
    // The countdown starts before the request so a slow or failed send cannot be repeated at once.
    if (!this.countdown.start()) return;
    this.services.setLoading(true);
    try {
      const reply = await this.services.sendMsgCode(phone);
      const no = reply?.no;
      this.smsNo = no === undefined || no === null ? '' : String(no);
      this.services.toast('验证码已发送成功');
    } catch {
      this.services.toastError('验证码发送失败');
    } finally {
      this.services.setLoading(false);
    }
  }

  async login(form: LoginForm): Promise<void> {
    if (!form.agreed) {
      this.services.toastError('请先阅读并同意用户协议');
      return;
    }
    if (!form.code) {
      this.services.toastError('请输入验证码');
      return;
    }
    if (this.locked) return;
    this.locked = true;
    this.lockTimer = setTimeout(() => (this.locked = false), LOGIN_LOCK_MS);
    this.services.setLoading(true);
    try {
      const reply = await this.services.login(form.phone, form.code, this.smsNo);
      if (reply?.code == 1) {
        await this.complete({ ...reply, phone: form.phone });
      } else if (reply?.code == 2) {
        this.services.toastError('暂未注册，请先注册');
      } else {
        this.services.toastError(refusalText(reply));
      }
    } catch {
      this.services.toastError(LOGIN_FAILED);
    } finally {
      this.services.setLoading(false);
    }
  }

  /** Entering the QR tab (or "刷新二维码") asks for a new number. */
  showQr(): Promise<void> {
    return this.qr.load();
  }

  hideQr(): void {
    this.qr.stop();
  }

  destroy(): void {
    this.qr.stop();
    this.countdown.stop();
    clearTimeout(this.lockTimer);
  }

  /**
   * Stores the user, the rights and the token, then leaves for the main page. A
   * second confirmed reply (a late QR answer, a second phone login) is ignored, so
   * the stores are written and the navigation happens once.
   */
  private async complete(reply: LoginReply): Promise<void> {
    if (this.completed) return;
    this.completed = true;
    this.qr.stop();
    try {
      this.services.setUserInfo(reply);
      this.services.setUserPermissions(await this.services.computeMenuPermissions(reply));
      this.services.setToken(String(reply.token ?? ''));
      this.services.keepPhone(reply.phone);
    } catch (error) {
      // Nothing was navigated yet: let the user try again.
      this.completed = false;
      throw error;
    }
    this.services.tokenStored();
    this.services.goToMain();
  }
}
