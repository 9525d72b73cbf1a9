// Public environment of the build: intentionally empty.
export const env = {};
