import { writable } from 'svelte/store';

/** Page state shared by the map and the project home. */
export interface TabStates {
  gaikuangPage: { reset: boolean; scrollY: number };
  /** 0 list, 1 map list, 2 new-parcel form, 3 detail, 4 edit form. */
  quanshuPage: { quanshuPageMode: number };
}

export const tabStates = writable<TabStates>({
  gaikuangPage: { reset: true, scrollY: 0 },
  quanshuPage: { quanshuPageMode: 0 }
});
