/** The login flow wired to the page's API table, stores, router and document stores. */
import { api, validators } from '$lib/frame/api';
import { nav, ROUTES } from '$lib/frame/routes';
import { loadingStore, registerStore, toastStore } from '$lib/frame/stores';
// Loading the project store here opens it, and starts its replication, with the login page.
import { ProjectDAO } from '$lib/frame/db/ProjectDAO';
import { restartSync } from '$lib/frame/db/DocumentDB';
import { LoginController } from './loginController';
import { computeMenuPermissions, projectsNamingUser } from './menuPermissions';

export function createLoginController(): LoginController {
  return new LoginController({
    validatePhone: (phone) => validators.validatePhone(phone),
    sendMsgCode: (phone) => api.register.sendMsgCode(phone) as Promise<{ no?: unknown }>,
    login: (phone, code, no) => api.login.login(phone, code, no) as Promise<Record<string, unknown>>,
    generateNo: () => api.generateNo(),
    wechatQR: (no) => api.login.wechatQR(no),
    checkQrStatus: (no) => api.login.checkQrStatus(no),
    computeMenuPermissions: (reply) => computeMenuPermissions(reply, projectsNamingUser(ProjectDAO)),
    setUserInfo: (info) => registerStore.setUserInfo(info),
    setUserPermissions: (rights) => registerStore.setUserPermissions(rights),
    setToken: (token) => api.setToken(token),
    tokenStored: () => restartSync(),
    goToMain: () => void nav.to(ROUTES.MAIN),
    toast: (message) => void toastStore.show(message),
    toastError: (message) => void toastStore.error(message),
    setLoading: (show) => void loadingStore.set(show),
  });
}

export function loadAgreementDocument(id: number): Promise<unknown> {
  return api.Article.getdocumentById(id);
}
