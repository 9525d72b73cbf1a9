import { menuIcon } from './icons';
import type { MenuEntry, MenuModule } from './MenuModule';

type Loader = () => Promise<{ default: MenuModule }>;

// Modules of the administration screens are not written yet: their entries load
// a placeholder until each module replaces its loader here.
const placeholder: Loader = () => import('./ModulePlaceholder.svelte');

function entry(id: number, label: string, title: string, component: Loader): MenuEntry {
  return { id, label, title, component, defaultIcon: menuIcon(id, false), activeIcon: menuIcon(id, true) };
}

/** The rail, in this order; entry 1 brings its own header and has no title. */
export const menuItems: readonly MenuEntry[] = Object.freeze([
  entry(1, '主体信息', '', () => import('$lib/admin/SubjectInfo.svelte') as Promise<{ default: MenuModule }>),
  entry(2, '项目管理', '项目管理', () => import('$lib/projects/ProjectListPage.svelte') as Promise<{ default: MenuModule }>),
  entry(3, '部门管理', '部门管理', placeholder),
  entry(4, '权限组', '权限组', placeholder),
  entry(5, '花名册', '员工花名册', placeholder),
  entry(6, '电子签章', '电子签章', placeholder),
  entry(7, '合同模板', '合同模板', placeholder),
]);
