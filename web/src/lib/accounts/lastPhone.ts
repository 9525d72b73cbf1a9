/**
 * The phone number of the last login on this device, offered again in the
 * login form after a restart or a logout (which clears the login state but not
 * this). Only a well-formed number is kept or offered.
 */
import { PHONE_PATTERN } from '$lib/frame/api/validators';

export const LAST_PHONE_KEY = 'last_login_phone';

type PhoneStorage = Pick<Storage, 'getItem' | 'setItem'>;

// Also read while the login page is prerendered at build time, where there is no storage.
export function readLastPhone(storage: PhoneStorage | undefined = globalThis.localStorage): string {
  try {
    const phone = storage?.getItem(LAST_PHONE_KEY) ?? '';
    return PHONE_PATTERN.test(phone) ? phone : '';
  } catch {
    return '';
  }
}

export function keepLastPhone(phone: unknown, storage: PhoneStorage = localStorage): void {
  if (typeof phone !== 'string' || !PHONE_PATTERN.test(phone)) return;
  try {
    storage.setItem(LAST_PHONE_KEY, phone);
  } catch {
    // A full or unavailable storage only means the form starts empty next time.
  }
}
