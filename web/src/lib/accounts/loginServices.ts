/** The login flow wired to the page's API table, stores, router and document stores. */
import { browser } from '$app/environment';
import { api, getToken, logger, validators } from '$lib/frame/api';
import { nav, ROUTES } from '$lib/frame/routes';
import { loadingStore, registerStore, toastStore } from '$lib/frame/stores';
import { LoginController } from './loginController';
import { keepLastPhone } from './lastPhone';
import { computeMenuPermissions } from './menuPermissions';

type LoginStores = typeof import('./loginStores');
let stores: Promise<LoginStores> | null = null;

/**
 * Loads the document stores; loading the project store opens it and starts its
 * replication. Their code, databases and cipher workers are most of what the
 * page would hold at the login form, so they come when they can be of use: at
 * once when a token from an earlier session is stored (the replication catches
 * up while the user logs in), otherwise as soon as the user starts to log in (a
 * code or a QR code is asked for), and at the latest with the login itself.
 */
export function openLoginStores(): Promise<LoginStores> {
  if (!stores) {
    stores = import('./loginStores');
    stores.catch(() => (stores = null));
  }
  return stores;
}

/**
 * Loads the tenure stores; with a login token stored they open and replicate
 * at once, so what was saved in an earlier run while the document server could
 * not be reached goes up without its project being opened again.
 */
export function openTenureStores(): Promise<unknown> {
  return import('$lib/tenure/stores/tenureStores').catch((error) => logger.error('加载数据存储失败:', error));
}

/**
 * At a start with a stored token, the tenure stores open once the login form
 * is on screen: their key derivations and databases are work the form must not
 * wait for.
 */
export function openTenureStoresAfterForm(): void {
  if (!getToken()) return;
  requestAnimationFrame(() => setTimeout(() => void openTenureStores(), 0));
}

export function createLoginController(): LoginController {
  // The prerendered page has no stored token; the page in the window looks for one.
  if (browser && getToken()) void openLoginStores();
  return new LoginController({
    validatePhone: (phone) => validators.validatePhone(phone),
    sendMsgCode: (phone) => {
      void openLoginStores();
      return api.register.sendMsgCode(phone) as Promise<{ no?: unknown }>;
    },
    login: (phone, code, no) => api.login.login(phone, code, no) as Promise<Record<string, unknown>>,
    generateNo: () => api.generateNo(),
    wechatQR: (no) => {
      void openLoginStores();
      return api.login.wechatQR(no);
    },
    checkQrStatus: (no) => api.login.checkQrStatus(no),
    computeMenuPermissions: (reply) =>
      computeMenuPermissions(reply, async (uid) => (await openLoginStores()).ProjectDAO.getProjectByUid(uid)),
    setUserInfo: (info) => registerStore.setUserInfo(info),
    setUserPermissions: (rights) => registerStore.setUserPermissions(rights),
    setToken: (token) => api.setToken(token),
    keepPhone: (phone) => keepLastPhone(phone),
    // The stores are loaded from the program's own files, so this fails only with a broken install.
    tokenStored: () => {
      void openLoginStores().then(
        (loaded) => loaded.restartSync(),
        (error) => logger.error('加载数据存储失败:', error),
      );
      void openTenureStores();
    },
    goToMain: () => void nav.to(ROUTES.MAIN),
    toast: (message) => void toastStore.show(message),
    toastError: (message) => void toastStore.error(message),
    setLoading: (show) => void loadingStore.set(show),
  });
}

export function loadAgreementDocument(id: number): Promise<unknown> {
  return api.Article.getdocumentById(id);
}
