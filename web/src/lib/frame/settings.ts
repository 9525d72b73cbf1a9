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
  /** Application id of the online-office service (16 capital letters and digits); empty when not set. */
  officeAppId: string;
  /** Access token the contract-template editor opens files with; empty when not set. */
  officeToken: string;
  /** The developers' test document server of the database test page; empty when not set. */
  testDocumentDbOrigin: string;
  testDocumentDbUser: string;
  testDocumentDbPassword: string;
  /** Raster tile token; empty when TENURIST_TILE_TOKEN was not set at build time. */
  tileToken: string;
}

export const settings: Readonly<DeploymentSettings> = Object.freeze({ ...__TENURIST_SETTINGS__ });
