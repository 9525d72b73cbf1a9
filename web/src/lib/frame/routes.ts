import { goto } from '$app/navigation';

/** Route paths; they are case-sensitive. "/subject-info" is served but has no constant. */
export const ROUTES = {
  PROJECT_LIST: '/project/list',
  PROJECT_HOME: '/project/home',
  OPEN_LOGIN: '/open-login',
  MAIN: '/main',
  APPROVE: '/approve',
  IDENTITYAUTH: '/IdentityAuth',
  HOME: '/',
  DB_TEST: '/db-test',
  MAP_LIB_TEST: '/map-lib/test',
  MAP_LIB_SHP: '/map-lib/shp',
  TEST: '/Test'
} as const;

export type RoutePath = (typeof ROUTES)[keyof typeof ROUTES];

export const nav = {
  /** Client-side navigation: modules, stores and database handles stay alive. */
  to(path: string): Promise<void> {
    return goto(path);
  },
  back(): void {
    history.back();
  },
  /** Full reload from the served files: everything starts afresh. */
  reload(url: string): void {
    window.location.href = url;
  }
};
