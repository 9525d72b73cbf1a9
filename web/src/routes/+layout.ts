// The app is a static single-page app: every route is an empty prerendered shell
// and the client router renders everything in the web view.
export const prerender = true;
export const ssr = false;
export const trailingSlash = 'never';
