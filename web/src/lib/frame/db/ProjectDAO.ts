import { ProjectStore } from './ProjectStore';

export { ProjectStore };

/** The page's project store: opened, and replicating, as soon as this module loads. */
export const ProjectDAO = new ProjectStore();
