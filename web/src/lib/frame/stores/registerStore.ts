import { writable, get, type Readable } from 'svelte/store';
import { settleUserRecord } from '../userId';

export const REGISTER_STORE_KEY = 'register_store_data';

/** Login and registration state; records come from the business API as they are. */
export interface RegisterState {
  msgCode: string;
  msgNo: string;
  phone: string;
  step: number;
  businessLicenseData: Record<string, any> | null;
  idCardData: Record<string, any> | null;
  companyData: Record<string, any> | null;
  nowTab: Record<string, any>;
  userInfo: Record<string, any>;
  userPermissions: Record<string, number>;
}

const PERSISTED_KEYS = ['phone', 'step', 'userInfo', 'userPermissions'] as const;

export function defaultRegisterState(): RegisterState {
  return {
    msgCode: '',
    msgNo: '',
    phone: '',
    step: 0,
    businessLicenseData: null,
    idCardData: null,
    companyData: null,
    nowTab: {},
    userInfo: {},
    userPermissions: {}
  };
}

/** The login record as persisted, as text; null when none is. */
export function storedLoginRecord(): string | null {
  return localStorage.getItem(REGISTER_STORE_KEY);
}

function loadState(): RegisterState {
  const state = defaultRegisterState();
  // Prerendered at build time: nothing is stored there.
  if (typeof localStorage === 'undefined') return state;
  try {
    const text = localStorage.getItem(REGISTER_STORE_KEY);
    if (text === null) return state;
    const stored = JSON.parse(text);
    for (const key of PERSISTED_KEYS) {
      if (stored && typeof stored === 'object' && key in stored) {
        (state as any)[key] = stored[key];
      }
    }
  } catch (error) {
    console.error('加载缓存失败:', error);
  }
  // A login kept by an earlier version may hold the id as a number.
  settleUserRecord(state.userInfo);
  return state;
}

function persist(state: RegisterState): void {
  try {
    const record = {
      phone: state.phone,
      step: state.step,
      userInfo: state.userInfo,
      userPermissions: state.userPermissions
    };
    localStorage.setItem(REGISTER_STORE_KEY, JSON.stringify(record));
  } catch (error) {
    console.error('Error saving register store to cache:', error);
  }
}

export interface RegisterStore extends Readable<RegisterState> {
  setAuthInfo(msgCode: string, msgNo: string, phone: string): void;
  setBusinessLicense(data: RegisterState['businessLicenseData']): void;
  setIdCard(data: RegisterState['idCardData']): void;
  setCompanyInfo(data: RegisterState['companyData']): void;
  setNowTab(tab: RegisterState['nowTab']): void;
  setUserInfo(info: RegisterState['userInfo']): void;
  setUserPermissions(permissions: RegisterState['userPermissions']): void;
  reset(): void;
  clearCache(): void;
  saveState(): void;
}

/** Builds the store from local storage; the page uses the single `registerStore`. */
export function createRegisterStore(): RegisterStore {
  const store = writable<RegisterState>(loadState());

  // Any change rewrites the persisted record, also for fields that are not persisted.
  function change(patch: Partial<RegisterState>): void {
    const next = { ...get(store), ...patch };
    store.set(next);
    persist(next);
  }

  return {
    subscribe: store.subscribe,
    setAuthInfo: (msgCode, msgNo, phone) => change({ msgCode, msgNo, phone }),
    setBusinessLicense: (businessLicenseData) => change({ businessLicenseData }),
    setIdCard: (idCardData) => change({ idCardData }),
    setCompanyInfo: (companyData) => change({ companyData }),
    setNowTab: (nowTab) => change({ nowTab }),
    // The user's id enters the page here, from the login reply or the persisted record.
    setUserInfo: (userInfo) => change({ userInfo: settleUserRecord(userInfo) }),
    setUserPermissions: (userPermissions) => change({ userPermissions }),
    reset: () => change(defaultRegisterState()),
    clearCache: () => {
      try {
        localStorage.removeItem(REGISTER_STORE_KEY);
      } catch (error) {
        console.error('Error saving register store to cache:', error);
      }
    },
    saveState: () => persist(get(store))
  };
}

export const registerStore = createRegisterStore();
