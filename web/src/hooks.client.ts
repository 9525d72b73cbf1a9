import type { HandleClientError } from '@sveltejs/kit';
import { installOwnOriginFetch } from '$lib/frame/ownFiles';

installOwnOriginFetch();

export const handleError: HandleClientError = ({ error, status }) => {
  console.error(error);
  return { message: status === 404 ? 'Not Found' : 'Internal Error' };
};
