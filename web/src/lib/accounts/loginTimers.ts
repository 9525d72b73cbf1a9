/**
 * The timed parts of the login page, kept out of the component so they can be
 * driven with fake timers: the SMS resend countdown and the QR status polling.
 */

export const COUNTDOWN_SECONDS = 60;
export const QR_POLL_INTERVAL_MS = 3500;
const QR_LOGIN_FAILED = '登录失败';

export interface CountdownState {
  counting: boolean;
  secondsLeft: number;
}

/**
 * Counts 60 down to 0 once a second and reads idle again one tick after 0, so the
 * resend button stays disabled for 61 seconds after the click.
 */
export class SmsCountdown {
  private timer: ReturnType<typeof setInterval> | undefined;
  private state: CountdownState = { counting: false, secondsLeft: 0 };

  constructor(private readonly onChange: (state: CountdownState) => void = () => undefined) {}

  get counting(): boolean {
    return this.state.counting;
  }

  /** False when a countdown is already running (the click is ignored). */
  start(): boolean {
    if (this.state.counting) return false;
    this.set({ counting: true, secondsLeft: COUNTDOWN_SECONDS });
    this.timer = setInterval(() => this.tick(), 1000);
    return true;
  }

  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
  }

  private tick(): void {
    if (this.state.secondsLeft > 0) {
      this.set({ counting: true, secondsLeft: this.state.secondsLeft - 1 });
    } else {
      this.stop();
      this.set({ counting: false, secondsLeft: 0 });
    }
  }

  private set(state: CountdownState): void {
    this.state = state;
    this.onChange(state);
  }
}

export interface QrState {
  no: number | string | null;
  imageUrl: string;
  error: string | null;
}

export interface QrServices {
  generateNo(): number | string;
  wechatQR(no: number | string): Promise<string>;
  checkQrStatus(no: number | string): Promise<unknown>;
  /** Called once with the confirmed reply (it carries the token). */
  onConfirmed(reply: Record<string, unknown>): void | Promise<void>;
  onChange?(state: QrState): void;
}

interface PollSession {
  readonly no: number | string;
  timer: ReturnType<typeof setInterval> | undefined;
  busy: boolean;
  over: boolean;
}

function refusalCode(error: unknown): unknown {
  return (error as { response?: { data?: { code?: unknown } } } | null)?.response?.data?.code;
}

/**
 * One QR number at a time, checked every 3500 ms. A check is never sent while the
 * previous one is unanswered, and answers for a number that was replaced or stopped
 * are dropped, so a confirmed number leads to exactly one login.
 */
export class QrLoginPoller {
  private session: PollSession | null = null;
  private state: QrState = { no: null, imageUrl: '', error: null };

  constructor(private readonly services: QrServices) {}

  get current(): QrState {
    return this.state;
  }

  async load(): Promise<void> {
    this.stop();
    const session: PollSession = { no: this.services.generateNo(), timer: undefined, busy: false, over: false };
    this.session = session;
    this.set({ no: session.no });
    let imageUrl: string;
    try {
      imageUrl = await this.services.wechatQR(session.no);
    } catch (error) {
      if (session.over) return;
      console.error('获取二维码失败', error);
      this.set({ error: '获取二维码失败' });
      return;
    }
    if (session.over) return;
    this.set({ imageUrl, error: null });
    session.timer = setInterval(() => void this.check(session), QR_POLL_INTERVAL_MS);
  }

  stop(): void {
    const session = this.session;
    if (!session) return;
    session.over = true;
    clearInterval(session.timer);
    this.session = null;
  }

  private async check(session: PollSession): Promise<void> {
    if (session.busy || session.over) return;
    session.busy = true;
    let reply: unknown;
    try {
      reply = await this.services.checkQrStatus(session.no);
    } catch (error) {
      session.busy = false;
      if (!session.over) this.refused(error);
      return;
    }
    session.busy = false;
    if (session.over) return;
    const record = reply as Record<string, unknown> | null;
    if (record && record.token) {
      this.stop();
      try {
        await this.services.onConfirmed(record);
      } catch (error) {
        // The number is spent; say so and offer a new code rather than sit silent.
        console.error('轮询出错：', error);
        this.set({ error: QR_LOGIN_FAILED });
      }
    }
  }

  private refused(error: unknown): void {
    const code = refusalCode(error);
    if (code === -1 || code === -2) {
      void this.load();
      return;
    }
    if (code === 0 || code === 2) return;
    console.error('轮询出错：', error);
    this.stop();
    const message = (error as { message?: unknown } | null)?.message;
    this.set({ error: typeof message === 'string' && message ? message : '检查状态失败' });
  }

  private set(patch: Partial<QrState>): void {
    this.state = { ...this.state, ...patch };
    this.services.onChange?.(this.state);
  }
}
