// User ids reach the page as numbers from the business API (the login reply,
// the roster) and as numbers or text from stored records that other clients
// wrote. The page keeps them in one form, settled where replies and records
// enter it (`settleUserRecord`, `settleRoster`, `settleProjectIds`): the
// number for a numeric id, as the business API gives it (so records written
// here keep the form every client of the system knows), the text otherwise.
// Ids are compared only through `sameUser` and `namedIn`, which also accept an
// id that was never settled.

/** A user id in the page's form: a number for a numeric id, else its text. */
export type UserId = number | string;

/** The text of an integer written the one way a number prints, small enough to be exact. */
const NUMERIC = /^-?(0|[1-9]\d*)$/;

/** The settled form of an id, or null when the value names nobody (missing, empty, not an id). */
export function userIdOf(value: unknown): UserId | null {
	if (typeof value === 'number') return Number.isFinite(value) ? value : null;
	if (typeof value === 'string') {
		const text = value.trim();
		if (text === '') return null;
		const number = Number(text);
		return NUMERIC.test(text) && Number.isSafeInteger(number) ? number : text;
	}
	return null;
}

/** Both name the same user; an absent id is nobody, not even another absent one. */
export function sameUser(a: unknown, b: unknown): boolean {
	const first = userIdOf(a);
	return first !== null && first === userIdOf(b);
}

/** The list (of ids) names the user. */
export function namedIn(list: unknown, id: unknown): boolean {
	const wanted = userIdOf(id);
	return wanted !== null && Array.isArray(list) && list.some((entry) => userIdOf(entry) === wanted);
}

/** The ids of a list in settled form, entries naming nobody left out; anything but a list is none. */
export function userIdList(value: unknown): UserId[] {
	if (!Array.isArray(value)) return [];
	return value.flatMap((entry) => {
		const id = userIdOf(entry);
		return id === null ? [] : [id];
	});
}

/** A project's single-user roles and its lists of users. */
export const PROJECT_USER_FIELDS = ['uid', 'plUid', 'tlUid'] as const;
export const PROJECT_USER_LISTS = ['uids', 'jUid', 'sUid', 'dUid'] as const;

type Rec = Record<string, unknown>;

/** Settles one id field in place; a field that names nobody is left as it is. */
function settleField(record: Rec, field: string): void {
	if (!(field in record)) return;
	const id = userIdOf(record[field]);
	if (id !== null) record[field] = id;
}

/** A record that carries a user's `uid` (login reply, roster member), settled in place and returned. */
export function settleUserRecord<T>(record: T): T {
	if (record && typeof record === 'object') settleField(record as Rec, 'uid');
	return record;
}

/** Every member of a roster reply's list, settled in place; anything but a list is given back as it is. */
export function settleRoster<T>(members: T): T {
	if (Array.isArray(members)) for (const member of members) settleUserRecord(member);
	return members;
}

/** A business-API reply whose `data` is a roster, settled in place and returned. */
export function settleRosterReply<T>(reply: T): T {
	if (reply && typeof reply === 'object') settleRoster((reply as Rec).data);
	return reply;
}

/** A project record's role fields and lists, settled in place and returned. */
export function settleProjectIds<T>(project: T): T {
	if (!project || typeof project !== 'object') return project;
	const record = project as Rec;
	for (const field of PROJECT_USER_FIELDS) settleField(record, field);
	for (const field of PROJECT_USER_LISTS) if (Array.isArray(record[field])) record[field] = userIdList(record[field]);
	return project;
}

/** A parcel record's technician (`jUid`, also kept in its outline's properties), settled in place and returned. */
export function settleParcelIds<T>(parcel: T): T {
	if (!parcel || typeof parcel !== 'object') return parcel;
	const record = parcel as Rec;
	settleField(record, 'jUid');
	const outline = record.polygon as Rec | null | undefined;
	const properties = outline && typeof outline === 'object' ? (outline.properties as Rec | null | undefined) : null;
	if (properties && typeof properties === 'object') settleField(properties, 'jUid');
	return parcel;
}
