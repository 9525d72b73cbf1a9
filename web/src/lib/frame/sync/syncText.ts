// The words of the sync indicator, apart from the component so they can be tested.
import type { SyncSnapshot, SyncState } from '$lib/frame/db/syncStatus';

export const STATE_TEXT: Record<SyncState, string> = {
	active: '正在同步',
	paused: '已同步',
	offline: '离线',
	error: '同步出错'
};

/** What each state means, for the indicator's tooltip. */
export const STATE_HINT: Record<SyncState, string> = {
	active: '正在与数据服务器交换数据',
	paused: '本设备的数据已与数据服务器一致',
	offline: '无法连接数据服务器，修改保存在本设备，恢复连接后自动上传',
	error: '数据服务器拒绝了同步请求，请重新登录或稍后重试'
};

const pad = (n: number) => String(n).padStart(2, '0');

/** A moment as "HH:mm" today, else "MM-DD HH:mm" (local time). */
export function momentText(at: number, now: number = Date.now()): string {
	const d = new Date(at);
	const time = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
	return new Date(now).toDateString() === d.toDateString() ? time : `${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${time}`;
}

/** The indicator's lines: the state, the changes not yet sent, and the last settled conflict. */
export function indicatorLines(status: SyncSnapshot, now: number = Date.now()): string[] {
	const lines = [STATE_TEXT[status.state]];
	if (status.unsent > 0) lines.push(`${status.unsent} 项修改未上传`);
	if (status.settledAt !== null) lines.push(`冲突已处理 ${momentText(status.settledAt, now)}`);
	return lines;
}
