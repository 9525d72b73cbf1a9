/** The registration pages wired to the page's API table, stores and router. */
import { api, validators } from '$lib/frame/api';
import { nav, ROUTES } from '$lib/frame/routes';
import { loadingStore, registerStore, toastStore } from '$lib/frame/stores';
import { RegistrationWizard, type OpeningServices, type Reply, type SubmitServices } from './registration';

/**
 * Back in the history, or to the login page when this page was the first one
 * shown, so that every registration page has a way back to the login page.
 */
export function backOrLogin(): void {
  if (history.length > 1) nav.back();
  else void nav.to(ROUTES.HOME);
}

const feedback = {
  toastError: (message: string) => void toastStore.error(message),
  setLoading: (show: boolean) => void loadingStore.set(show),
};

export function createRegistrationWizard(from: string | null): RegistrationWizard {
  return new RegistrationWizard(
    {
      ...feedback,
      validatePhone: (phone) => validators.validatePhone(phone),
      sendMsgCode: (phone, scene) => api.register.sendMsgCode(phone, scene) as Promise<Reply>,
      registerLicense: (code, base64, no) => api.register.registerLicense(code, base64, no) as Promise<Reply>,
      registerIdCard: (no, code, front, back) => api.register.registerIdCard(no, code, front, back) as Promise<Reply>,
      setAuthInfo: (code, no, phone) => registerStore.setAuthInfo(code, no, phone),
      setBusinessLicense: (data) => registerStore.setBusinessLicense(data),
      setIdCard: (data) => registerStore.setIdCard(data),
      toOpenLogin: () => void nav.to(ROUTES.OPEN_LOGIN),
      leave: backOrLogin,
      toast: (message) => void toastStore.show(message),
    },
    from
  );
}

export const submitServices: SubmitServices = {
  ...feedback,
  registerCompany: (no, code, fields) => api.register.registerCompany(no, code, fields) as Promise<Reply>,
};

export const openingServices: OpeningServices = {
  ...feedback,
  registerInject: (no, code, fields) => api.register.registerInject(no, code, fields) as Promise<Reply>,
  goTo: (path) => void nav.to(path),
};
