/**
 * The last check of every write, made where it leaves the page: the business
 * API client, the record stores, the project deletion's server side, the
 * office proxy and the document-file commands ask here just before they send.
 * Pages check the same rules (`menuRights`) before they offer a write; this
 * catches what a page fault or a stale button would still send. A refused
 * write shows why and is not sent.
 *
 * The page installs the checks when it loads (the root layout); until then,
 * as in unit tests and test harnesses that mount parts of the page alone,
 * nothing is checked here.
 */
import { get, type Readable } from 'svelte/store';
import {
  apiWriteRefusal,
  menuWriteRefusal,
  MSG_PARCEL_GONE,
  projectWriteRefusal,
  removesWithProject,
  tenureWriteRefusal,
  type RecordOp,
  type Session,
  type WriteOp,
} from './menuRights';

/** A write the user may not make; its message is for the user. */
export class RightsRefusal extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'RightsRefusal';
  }
}

export const isRightsRefusal = (error: unknown): error is RightsRefusal => error instanceof RightsRefusal;

type Doc = Record<string, unknown>;

export interface RightsPolicy {
  /** The signed-in user and the rights masks, as they stand now. */
  session(): Session;
  /** A stored record of a kind by id, or null. */
  read(kind: string, id: string): Promise<Doc | null>;
  /** Shows a refusal to the user. */
  tell(message: string): void;
}

let policy: RightsPolicy | null = null;

/** Installs the checks; null removes them. */
export function installWriteChecks(given: RightsPolicy | null): void {
  policy = given;
}

interface LoginState {
  userInfo?: Record<string, unknown>;
  userPermissions?: Record<string, number>;
}

/** The page's checks: the login state of `registerStore`, the page's stores, refusals as error messages. */
export function pagePolicy(login: Readable<LoginState>, messages: { error(message: string): unknown }): RightsPolicy {
  return {
    session() {
      const state = get(login);
      return { userInfo: state.userInfo, rights: state.userPermissions };
    },
    async read(kind, id) {
      try {
        return ((await (await storeOf(kind))?.singleDoc(id)) as Doc | undefined) ?? null;
      } catch {
        return null;
      }
    },
    tell: (message) => void messages.error(message),
  };
}

// Loaded when a check first needs them, so that no store module loads the others.
async function storeOf(kind: string): Promise<{ singleDoc(id: string): Promise<unknown> } | undefined> {
  if (kind === 'project') return (await import('$lib/frame/db/ProjectDAO')).ProjectDAO;
  const stores = await import('$lib/tenure/stores/tenureStores');
  return stores.tenureStores.find((store) => store.kind === kind);
}

function refuse(active: RightsPolicy, message: string): RightsRefusal {
  active.tell(message);
  return new RightsRefusal(message);
}

/** The refusal of a business-API request, shown; null when it may be sent. */
export function checkApiRequest(method: string | undefined, url: string | undefined, body?: unknown): RightsRefusal | null {
  const active = policy;
  if (!active) return null;
  const message = apiWriteRefusal(active.session().rights, method, url, body);
  return message ? refuse(active, message) : null;
}

/** Throws the refusal, shown, of a write of a menu module that goes out by other means than the business API. */
export function checkMenuWrite(menu: number, op: WriteOp, action?: string): void {
  const active = policy;
  if (!active) return;
  const message = menuWriteRefusal(active.session().rights, menu, op, action);
  if (message) throw refuse(active, message);
}

const idOf = (value: unknown): string | null => (typeof value === 'string' && value ? value : null);

/**
 * Throws the refusal, shown, of a write to a record store. The stored version
 * of the record, its parcel and its project are read from this device's
 * stores, so what decides is what is stored, not what the record claims.
 */
export async function checkRecordWrite(kind: string, op: RecordOp, record: Doc): Promise<void> {
  const active = policy;
  if (!active) return;
  const { rights, userInfo } = active.session();
  let message: string | null;
  if (kind === 'project') {
    message = projectWriteRefusal(rights, op);
  } else if (removesWithProject(rights, op)) {
    // A project's deletion removes every record of it: nothing to read for each of them.
    return;
  } else {
    const id = op === 'create' ? null : idOf(record._id);
    const stored = id ? await active.read(kind, id) : null;
    const owner = stored ?? record;
    const parcelId = kind === 'parcel' ? id : idOf(owner.parcelId);
    const parcel = kind === 'parcel' ? stored : parcelId ? await active.read('parcel', parcelId) : null;
    const projectId = idOf(owner.projectId) ?? idOf(parcel?.projectId);
    const project = projectId ? await active.read('project', projectId) : null;
    message = tenureWriteRefusal(rights, userInfo?.uid, { kind, op, record, stored, parcel, project });
  }
  if (message) throw refuse(active, message);
}

/**
 * Throws the refusal, shown, of writing or deleting a document file: the key
 * names its right holder ("vqz/" + right holder id + "/" + kind + "/" + name),
 * and the user must be allowed to change that right holder's parcel.
 */
export async function checkFileWrite(objectKey: unknown): Promise<void> {
  const active = policy;
  if (!active) return;
  const righterId = typeof objectKey === 'string' ? objectKey.split('/')[1] : '';
  const righter = righterId ? await active.read('righter', righterId) : null;
  if (!righter) throw refuse(active, MSG_PARCEL_GONE);
  await checkRecordWrite('righter', 'edit', righter);
}
