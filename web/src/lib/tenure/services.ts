// What the tenure routines need from the page: the host bridge, the host log
// and a way to tell the user. Tests hand in their own.
import { invoke as hostInvoke, type HostCommand } from '$lib/frame/host';
import { toastStore } from '$lib/frame/stores/toastStore';
import { checkFileWrite } from '$lib/frame/shell/menuRightsGate';

export interface TenureServices {
	invoke<T = unknown>(command: HostCommand, args: Record<string, unknown>): Promise<T>;
	log: { info(message: string): void; error(message: string): void };
	/** Shows a failure to the user. */
	report(message: string): void;
}

// The logger attaches itself to the host when its module loads, so it is only
// loaded when something is logged.
const hostLog = (level: 'info' | 'error') => (message: string) => {
	import('$lib/frame/logger').then(({ logger }) => logger[level](message)).catch(() => console[level](message));
};

export const pageServices: TenureServices = {
	invoke: async (command, args) => {
		// A document file is written or deleted only by someone who may change its right holder.
		if (command === 'upload_file' || command === 'delete_file') await checkFileWrite(args.szObjectName);
		return hostInvoke(command, args);
	},
	log: { info: hostLog('info'), error: hostLog('error') },
	report: (message) => void toastStore.error(message)
};
