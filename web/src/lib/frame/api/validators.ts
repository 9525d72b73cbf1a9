import { invoke } from '../host';

export const PHONE_PATTERN = /^1[3-9]\d{9}$/;
const MSG_CODE_PATTERN = /^\d{5}$/;

/** Device record of the host (`get_device_info`). */
export interface DeviceInfo {
  uuid: string;
  hostname: string;
  os_type: string;
  version?: string;
  build_number?: string;
}

/** Each validator answers the empty text when the input is valid, else the text to show. */
export const validators = {
  validatePhone(text: string): string {
    if (!text) return '请输入手机号';
    return PHONE_PATTERN.test(text) ? '' : '请输入正确的手机号';
  },
  validateMsgCode(text: string): string {
    if (!text) return '请输入验证码';
    return MSG_CODE_PATTERN.test(text) ? '' : '请输入正确的验证码';
  },
  getDeviceInfo(): Promise<DeviceInfo> {
    return invoke<DeviceInfo>('get_device_info', {});
  }
};
