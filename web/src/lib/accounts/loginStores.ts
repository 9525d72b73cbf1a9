/** What the login needs of the document stores, loaded as one piece when first wanted. */
export { ProjectDAO } from '$lib/frame/db/ProjectDAO';
export { restartSync } from '$lib/frame/db/DocumentDB';
