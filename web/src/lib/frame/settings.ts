/** Deployment settings, fixed at build time (see scripts/deployment-settings.js). */
export interface DeploymentSettings {
  /** Base URL of the business API; every path of the API table is relative to it. */
  businessApiOrigin: string;
  documentDbOrigin: string;
  objectStorageOrigin: string;
  objectStorageBucket: string;
  pictureOrigin: string;
  tileOrigin: string;
  officeOrigin: string;
  /** Password of the local encrypted document stores. */
  documentStorePassword: string;
  /** Raster tile token; empty when TENURIST_TILE_TOKEN was not set at build time. */
  tileToken: string;
}

export const settings: Readonly<DeploymentSettings> = Object.freeze({ ...__TENURIST_SETTINGS__ });
