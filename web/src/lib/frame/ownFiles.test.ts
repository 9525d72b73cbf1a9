// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isOwnVersionRequest } from './ownFiles';

const app = { protocol: 'tenurist:', host: 'app', href: 'tenurist://app/project/home?projectId=x' };
const http = { protocol: 'http:', host: '127.0.0.1:5000', href: 'http://127.0.0.1:5000/main' };

describe('isOwnVersionRequest', () => {
  it.each([
    ['relative path on the custom scheme', '../_app/version.json', undefined, app, true],
    ['absolute path on the custom scheme', '/_app/version.json', 'GET', app, true],
    ['full URL on http', 'http://127.0.0.1:5000/_app/version.json', undefined, http, true],
    ['another origin', 'http://127.0.0.1:18080/_app/version.json', undefined, http, false],
    ['another file of the own origin', '/_app/env.js', undefined, app, false],
    ['a POST', '/_app/version.json', 'POST', app, false]
  ])('%s', (_name, input, method, here, expected) => {
    expect(isOwnVersionRequest(input, method, here)).toBe(expected);
  });
});
