// Host bridge, log and user messages for the tenure tests: a fake object store
// behind `upload_file` and `delete_file`, with failures on demand.
import type { TenureServices } from './services';

export interface FakeServices extends TenureServices {
	objects: Map<string, string>;
	calls: { command: string; args: Record<string, unknown> }[];
	reports: string[];
	logs: string[];
	/** Object keys (or file-name endings) whose next upload or delete answers false. */
	failing: Set<string>;
}

export function fakeServices(): FakeServices {
	const services: FakeServices = {
		objects: new Map(),
		calls: [],
		reports: [],
		logs: [],
		failing: new Set(),
		async invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
			services.calls.push({ command, args });
			const key = String(args.szObjectName);
			const fails = [...services.failing].some((f) => key === f || key.endsWith('/' + f));
			if (command === 'upload_file') {
				if (!fails) services.objects.set(key, String(args.szFileContent));
				return !fails as T;
			}
			if (command === 'delete_file') {
				if (!fails) services.objects.delete(key);
				return !fails as T;
			}
			throw `Command ${command} not found`;
		},
		log: { info: (m) => services.logs.push(m), error: (m) => services.logs.push(m) },
		report: (message) => services.reports.push(message)
	};
	return services;
}
