// See https://svelte.dev/docs/kit/types#app.d.ts
import type { DeploymentSettings } from '$lib/frame/settings';

declare global {
  /** Replaced at build time with the deployment settings (vite `define`). */
  const __TENURIST_SETTINGS__: DeploymentSettings;
  namespace App {
    interface Error {
      message: string;
    }
  }
}

export {};
