// The project record's rules that the list and the form share: who sees a
// project, in which order, what a card says, who is named in `uids`, and what
// a form must hold before it is saved.
import { namedIn, sameUser, userIdOf } from '$lib/frame/userId';
import { clipText, SHOWN_TEXT_MAX } from '$lib/frame/ui/userText';

export type UserId = string | number;

export interface StaffOption {
	uid: UserId;
	nickname: string;
	label: string;
	value: UserId;
	status?: number;
	[key: string]: unknown;
}

export interface AreaNode {
	id?: string | number;
	name: string;
	code: string;
	label: string;
	value: string;
	child: AreaNode[];
	[key: string]: unknown;
}

export interface ProjectDoc {
	_id?: string;
	_rev?: string;
	createdAt?: number;
	updatedAt?: number;
	name?: string;
	province?: string;
	city?: string;
	county?: string;
	provinceId?: string | null;
	cityId?: string | null;
	countyId?: string | null;
	address?: string;
	lngLat?: [number, number];
	projectBoundsDraw?: string;
	projectBoundsUpload?: string;
	projectEndDate?: string;
	plUid?: UserId | null;
	tlUid?: UserId | null;
	jUid?: UserId[];
	sUid?: UserId[];
	dUid?: UserId[];
	selectedTechnician?: StaffOption[];
	selectedAuditor?: StaffOption[];
	selectedSd?: StaffOption[];
	remark?: string;
	cid?: UserId;
	uid?: UserId;
	createName?: string;
	uids?: UserId[];
	area?: number | string | null;
	[key: string]: unknown;
}

/**
 * The longest project name and introduction, in UTF-16 code units: what the
 * form takes, and what is kept of a longer text that came from elsewhere.
 */
export const PROJECT_NAME_MAX = 50;
export const PROJECT_REMARK_MAX = 5000;

const TEXT_BOUNDS: [string, number][] = [
	['name', PROJECT_NAME_MAX],
	['remark', PROJECT_REMARK_MAX],
	['createName', SHOWN_TEXT_MAX],
	['province', SHOWN_TEXT_MAX],
	['city', SHOWN_TEXT_MAX],
	['county', SHOWN_TEXT_MAX],
	['address', SHOWN_TEXT_MAX]
];

/**
 * The project as every view takes it from the store: a text far longer than
 * its bound (a record written by another client, arriving by sync) is cut, so
 * it cannot stall the page that lays it out.
 */
export function boundProject<T extends object>(project: T): T {
	const fields = project as Record<string, unknown>;
	const over = TEXT_BOUNDS.filter(([key, max]) => typeof fields[key] === 'string' && (fields[key] as string).length > max);
	if (over.length === 0) return project;
	const bounded: Record<string, unknown> = { ...fields };
	for (const [key, max] of over) bounded[key] = clipText(fields[key], max);
	return bounded as T;
}

/** Where a project lies when its area's centre cannot be looked up. */
export const FALLBACK_LNG_LAT: [number, number] = [102.832891, 24.880095];

const present = (id: unknown): boolean => userIdOf(id) !== null;
const listed = namedIn;
export { sameUser };

/** The user is the project's last saver or holds one of its five roles; `uids` is not consulted. */
export function involvesUser(project: ProjectDoc, uid: UserId | undefined | null): boolean {
	return (
		sameUser(project.uid, uid) ||
		sameUser(project.plUid, uid) ||
		sameUser(project.tlUid, uid) ||
		listed(project.dUid, uid) ||
		listed(project.jUid, uid) ||
		listed(project.sUid, uid)
	);
}

const idOrder = (a: ProjectDoc, b: ProjectDoc) => String(a._id ?? '').localeCompare(String(b._id ?? ''));
const updated = (p: ProjectDoc) => (typeof p.updatedAt === 'number' ? p.updatedAt : Number(p.updatedAt) || 0);

/** The user's projects, newest update first; equal times keep ascending `_id`. */
export function listProjects<T extends ProjectDoc>(all: readonly T[], uid: UserId | undefined | null): T[] {
	return all
		.filter((project) => involvesUser(project, uid))
		.map(boundProject)
		.sort((a, b) => updated(b) - updated(a) || idOrder(a, b));
}

/** The saver, the two leaders, then reviewers, technicians and approvers, each once. */
export function buildUids(
	saver: UserId | undefined | null,
	plUid: UserId | undefined | null,
	tlUid: UserId | undefined | null,
	sUid: readonly UserId[] = [],
	jUid: readonly UserId[] = [],
	dUid: readonly UserId[] = []
): UserId[] {
	const out: UserId[] = [];
	for (const id of [saver, plUid, tlUid, ...sUid, ...jUid, ...dUid]) {
		if (present(id) && !out.some((known) => sameUser(known, id))) out.push(id as UserId);
	}
	return out;
}

export interface ProjectFormCheck {
	name?: string;
	locationChosen: boolean;
	province?: string;
	city?: string;
	plUid?: UserId | null;
	tlUid?: UserId | null;
	jUid: readonly UserId[];
	sUid: readonly UserId[];
	dUid: readonly UserId[];
}

/** The first rule the form breaks, as the message shown; null when it may be saved. */
export function validateProject(form: ProjectFormCheck): string | null {
	if (!form.name) return '请输入项目名称';
	if (form.name.length > PROJECT_NAME_MAX) return `项目名称不能超过${PROJECT_NAME_MAX}个字符`;
	if (!form.locationChosen || !form.province || !form.city) return '请选择项目位置';
	if (!present(form.plUid)) return '请选择项目负责人';
	if (!present(form.tlUid)) return '请选择技术负责人';
	if (form.jUid.length === 0) return '请选择技术服务人员';
	if (form.sUid.length === 0) return '请选择审核员';
	if (form.dUid.length === 0) return '请选择审定员';
	return null;
}

export const joinAddress = (province?: string, city?: string, county?: string | null) =>
	(province ?? '') + (city ?? '') + (county ?? '');

/** The card's area line. */
export function areaText(area: ProjectDoc['area']): string {
	return area !== undefined && area !== null && area !== '' ? `${area}h㎡` : '待整合';
}

/** The card's creator line: the roster's nickname for the project's `uid` once the roster is in. */
export function creatorText(
	project: ProjectDoc,
	roster: readonly { uid?: unknown; nickname?: string }[],
	rosterLoaded: boolean
): string {
	if (!rosterLoaded) return project.createName || '加载中...';
	const entry = present(project.uid) ? roster.find((member) => sameUser(member.uid, project.uid)) : undefined;
	if (entry) return entry.nickname ?? '';
	return project.createName || '未知创建者';
}

/** Enabled roster entries as picker options. */
export function toStaffOptions(roster: unknown): StaffOption[] {
	if (!Array.isArray(roster)) return [];
	return roster
		.filter((member) => member && member.status !== -1)
		.map((member) => ({ ...member, label: member.nickname, value: member.uid }));
}

/** The area tree with `label` and `value` on every node. */
export function toAreaNodes(nodes: unknown): AreaNode[] {
	if (!Array.isArray(nodes)) return [];
	return nodes.map((node) => ({
		...node,
		label: node.name,
		value: node.code,
		child: toAreaNodes(node.child)
	}));
}

const sameCode = (a: unknown, b: unknown) => present(a) && String(a) === String(b);

export function childrenOf(nodes: readonly AreaNode[], code: unknown): AreaNode[] {
	return nodes.find((node) => sameCode(node.code, code))?.child ?? [];
}

export interface AreaChoice {
	label: string;
	value: string;
	[key: string]: unknown;
}

export interface GeoPick {
	lngLat: [number, number];
	province: string;
	provinceId: string;
	city: string;
	cityId: string;
	county: string;
	countyId: string;
	choices: [AreaChoice | null, AreaChoice | null, AreaChoice | null];
	cityList: AreaNode[];
	countyList: AreaNode[];
}

/**
 * What a confirmed map point sets: null when the lookup found no area (the
 * form then changes nothing but showing the selects).
 */
export function applyGeoPick(
	tree: readonly AreaNode[],
	lngLat: [number, number],
	geoData: unknown
): GeoPick | null {
	const reply = geoData as { code?: unknown; data?: { name: string; code: string }[] } | null;
	if (!reply || String(reply.code) !== '1' || !Array.isArray(reply.data) || reply.data.length === 0) return null;
	const levels = [...reply.data].sort((a, b) => String(a.code).localeCompare(String(b.code), undefined, { numeric: true }));
	const [province, city, county] = levels;
	const choice = (entry?: { name: string; code: string }) => (entry ? { label: entry.name, value: entry.code } : null);
	const cityList = childrenOf(tree, province?.code);
	return {
		lngLat,
		province: province?.name ?? '',
		provinceId: province?.code ?? '',
		city: city?.name ?? '',
		cityId: city?.code ?? '',
		county: county?.name ?? '',
		countyId: county?.code ?? '',
		choices: [choice(province), choice(city), choice(county)],
		cityList,
		countyList: childrenOf(cityList, city?.code)
	};
}

/** Options of one leader select: everyone not holding another role. */
export function leaderOptions(
	options: readonly StaffOption[],
	otherLeader: UserId | null | undefined,
	lists: readonly (readonly UserId[])[]
): StaffOption[] {
	return options.filter(
		(option) => !sameUser(option.uid, otherLeader) && !lists.some((list) => listed(list, option.uid))
	);
}

/** A picker box is disabled for someone holding another role. */
export function heldElsewhere(
	uid: UserId,
	leaders: readonly (UserId | null | undefined)[],
	otherLists: readonly (readonly UserId[])[]
): boolean {
	return leaders.some((leader) => sameUser(leader, uid)) || otherLists.some((list) => listed(list, uid));
}

/** Adds the person to the picker's working list, or takes them out when already in it. */
export function togglePicked(list: readonly StaffOption[], option: StaffOption): StaffOption[] {
	return list.some((entry) => sameUser(entry.uid, option.uid))
		? list.filter((entry) => !sameUser(entry.uid, option.uid))
		: [...list, option];
}

export const projectHomeUrl = (id: string) => '/project/home?' + new URLSearchParams({ projectId: id }).toString();

/** What the project QR code carries. */
export const projectQrText = (project: ProjectDoc) =>
	encodeURIComponent(JSON.stringify({ projectId: project._id, name: project.name }));
