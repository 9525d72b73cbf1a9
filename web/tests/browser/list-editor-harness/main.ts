// Test-only page: the map harness's page with the parcel list editor beside
// the map, both wired to the ownership panel's routines over the real stores.
import { mount } from 'svelte';
import '../map-harness/main';
import EditorHarness from './EditorHarness.svelte';

const w = window as unknown as Record<string, any>;
w.__harness.mount = (props: Record<string, unknown>) => {
	mount(EditorHarness, { target: document.getElementById('app')!, props: { props } });
};
