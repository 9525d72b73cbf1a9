import { menuIcon } from './icons';
import type { MenuEntry, MenuModule } from './MenuModule';

type Loader = () => Promise<{ default: MenuModule }>;

// Modules that ignore the shell's props are still menu modules.
const lazy = (load: () => Promise<unknown>): Loader => load as Loader;

function entry(id: number, label: string, title: string, component: Loader): MenuEntry {
  return { id, label, title, component, defaultIcon: menuIcon(id, false), activeIcon: menuIcon(id, true) };
}

/** The rail, in this order; entry 1 brings its own header and has no title. */
export const menuItems: readonly MenuEntry[] = Object.freeze([
  entry(1, '主体信息', '', lazy(() => import('$lib/admin/SubjectInfo.svelte'))),
  entry(2, '项目管理', '项目管理', () => import('$lib/projects/ProjectListPage.svelte') as Promise<{ default: MenuModule }>),
  entry(3, '部门管理', '部门管理', lazy(() => import('$lib/admin/DepartManage.svelte'))),
  entry(4, '权限组', '权限组', lazy(() => import('$lib/admin/PermissionManage.svelte'))),
  entry(5, '花名册', '员工花名册', lazy(() => import('$lib/admin/RosterManage.svelte'))),
  entry(6, '电子签章', '电子签章', () => import('$lib/admin/SignatureManage.svelte')),
  entry(7, '合同模板', '合同模板', lazy(() => import('$lib/admin/templates/ContractTemplates.svelte'))),
]);
