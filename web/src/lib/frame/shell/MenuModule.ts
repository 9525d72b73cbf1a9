import type { Component } from 'svelte';

/**
 * What the shell gives every menu module and what it listens to. A module uses
 * only the parts it needs; the shell turns `showAdd` off when the user leaves a
 * sub-page through the header's back link, and a module with sub-pages returns
 * to its main view then.
 */
export interface MenuModuleProps {
  /** True while the module shows a sub-page (a form, a detail). */
  showAdd: boolean;
  /** The module entered a sub-page titled so. */
  onaddProject?: (title: string) => void;
  /** The module left its sub-page; the shell restores the entry's title. */
  onback?: (title?: string) => void;
  /** A sub-page action finished; the title is left as it is. */
  onsuccess?: () => void;
  /** True shows "添加自己电子签名" as the title, false the entry's title. */
  onaddPersonSign?: (show: boolean) => void;
}

export type MenuModule = Component<MenuModuleProps>;

export interface MenuEntry {
  id: number;
  defaultIcon: string;
  activeIcon: string;
  label: string;
  /** Fetches the module's code on demand. */
  component?: () => Promise<{ default: MenuModule }>;
  title: string;
}
