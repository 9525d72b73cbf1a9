import { error } from '@sveltejs/kit';

// The login page is the program's first page: prerendered with its markup and
// styles, so the form shows as the document loads instead of once the router
// has loaded and run, and the client takes it over where it stands.
export const ssr = true;

// The host answers any address it has no file for with this page's file; the
// router shows those the 404 page, as it does for every other unknown address.
export function load({ url }) {
  if (url.pathname !== '/') error(404, 'Not Found');
}
