// Injected with addInitScript in the map's browser tests only: the shell's bridge,
// forwarding every call to the test (window.__mapHostCall, exposed by Playwright).
(() => {
	const ipc = Object.freeze({
		invokeKey: 'map-test-key',
		async invoke(cmd, args, key) {
			if (key !== 'map-test-key') return new Promise(() => {});
			const reply = await window.__mapHostCall(cmd, args ?? {});
			if (!reply.ok) throw reply.error;
			return reply.value;
		},
		transformCallback() {
			return 1;
		},
		unregisterCallback() {}
	});
	Object.defineProperty(window, '__TENURIST_IPC__', { value: ipc, writable: false, enumerable: false, configurable: false });
})();
