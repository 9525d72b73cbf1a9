// Test-only page: the three parcel forms inside a small stand-in of the
// ownership panel, writing through the page's real tenure stores.
import { mount } from 'svelte';
import { registerStore } from '$lib/frame/stores';
import { exposeRenderer } from '../map-harness/exposeRenderer';
import Harness from './Harness.svelte';

const w = window as unknown as Record<string, any>;
exposeRenderer();

w.__forms = {
	mount(props: { projectInfo: Record<string, unknown> & { _id: string }; user: { uid: string; nickname: string } }) {
		registerStore.setUserInfo(props.user);
		mount(Harness, { target: document.getElementById('app')!, props });
	}
};
