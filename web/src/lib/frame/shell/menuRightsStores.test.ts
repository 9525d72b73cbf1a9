// @vitest-environment node
import '$lib/frame/db/testEnv';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { writable } from 'svelte/store';
import { RecordStore } from '$lib/frame/db/RecordStore';
import { testOptions, uniqueKind } from '$lib/frame/db/testKit';
import { checkFileWrite, installWriteChecks, isRightsRefusal, pagePolicy, type RightsPolicy } from './menuRightsGate';

// Writes to the record stores, checked against what this device stores: the
// project's roles, the parcel's technician and review state.

const LEADER = 1;
const TECHNICIAN = 4;
const REVIEWER = 5;
const OUTSIDER = 7;

const told: string[] = [];
const login = writable<{ userInfo: Record<string, unknown>; userPermissions: Record<string, number> }>({ userInfo: {}, userPermissions: {} });
const as = (uid: number, userPermissions: Record<string, number> = { '1': 15, '2': 1 }) => login.set({ userInfo: { uid }, userPermissions });

// Stores of their own for each test, under the kinds the checks read.
let stores: Record<string, RecordStore>;

function policy(): RightsPolicy {
  const page = pagePolicy(login, { error: (message: string) => told.push(message) });
  return { ...page, read: (kind, id) => stores[kind].singleDoc(id).then((doc) => doc as Record<string, unknown>, () => null) };
}

async function stored(kind: string, id: string) {
  return stores[kind].singleDoc(id);
}

let projectId: string;
let parcelId: string;
let righterId: string;

beforeEach(async () => {
  told.length = 0;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  stores = Object.fromEntries(
    ['project', 'parcel', 'righter', 'lqz'].map((kind) => [kind, new RecordStore(uniqueKind(kind), testOptions())]),
  );
  // Written before the checks are installed, as another device's records arrive.
  projectId = (await stores.project.create({ name: '青山', plUid: LEADER, tlUid: 2, jUid: [3, TECHNICIAN], sUid: [REVIEWER], dUid: [6] }))!.id;
  parcelId = (await stores.parcel.create({ projectId, jUid: TECHNICIAN, examineState: 0, rejectReason: '', symj: '1.00' }))!.id;
  righterId = (await stores.righter.create({ projectId, parcelId, name: '张三' }))!.id;
  installWriteChecks(policy());
  // Each store keeps the database it opened under its own kind; the checks see it as the page's store of its kind.
  for (const [kind, store] of Object.entries(stores)) {
    store.open();
    Object.defineProperty(store, 'kind', { value: kind });
  }
});
afterEach(() => {
  installWriteChecks(null);
  vi.restoreAllMocks();
});

async function refused(write: Promise<unknown>): Promise<string> {
  const error = await write.catch((e: unknown) => e);
  expect(isRightsRefusal(error), String(error)).toBe(true);
  return (error as Error).message;
}

describe('the project store', () => {
  it('creates, edits and removes projects by the project module mask only', async () => {
    as(LEADER, { '2': 1 });
    expect(await refused(stores.project.create({ name: '新项目' }))).toBe('没有新建项目的权限');
    const project = await stored('project', projectId);
    expect(await refused(stores.project.editDoc({ ...project, name: '改' }))).toBe('没有编辑项目的权限');
    expect(await refused(stores.project.removeDoc(project))).toBe('没有删除项目的权限');
    expect((await stored('project', projectId)).name).toBe('青山');
    expect(told).toEqual(['没有新建项目的权限', '没有编辑项目的权限', '没有删除项目的权限']);

    as(OUTSIDER, { '2': 15 });
    expect((await stores.project.editDoc({ ...project, name: '改' }))?.ok).toBe(true);
  });
});

describe('the parcel store', () => {
  it.each([
    ['a reviewer adds a parcel', REVIEWER, 'create', () => ({ projectId, jUid: REVIEWER, examineState: 0 }), '没有增加地块的权限'],
    ['a technician adds one', 3, 'create', () => ({ projectId, jUid: 3, examineState: 0 }), null],
    ['another technician changes the parcel', 3, 'edit', (p: Record<string, unknown>) => ({ ...p, symj: '9.00' }), '没有修改该地块的权限'],
    ['its technician changes it', TECHNICIAN, 'edit', (p: Record<string, unknown>) => ({ ...p, symj: '9.00' }), null],
    ['its technician passes it', TECHNICIAN, 'edit', (p: Record<string, unknown>) => ({ ...p, examineState: 1 }), '没有审核该地块的权限'],
    ['a leader passes it', LEADER, 'edit', (p: Record<string, unknown>) => ({ ...p, examineState: 1 }), null],
    ['a reviewer passes it a level too early', REVIEWER, 'edit', (p: Record<string, unknown>) => ({ ...p, examineState: 2 }), '没有审核该地块的权限'],
    ['a reviewer deletes it', REVIEWER, 'remove', (p: Record<string, unknown>) => p, '没有删除该地块的权限'],
    ['a leader deletes it', LEADER, 'remove', (p: Record<string, unknown>) => p, null],
  ] as const)('%s', async (_name, uid, op, change, refusal) => {
    as(uid);
    const before = await stored('parcel', parcelId);
    const record = change(structuredClone(before));
    const store = stores.parcel;
    const write = op === 'create' ? store.create(record) : op === 'edit' ? store.editDoc(record) : store.removeDoc(record);
    if (refusal) {
      expect(await refused(write)).toBe(refusal);
      expect(await stored('parcel', parcelId)).toEqual(before);
      expect(told).toEqual([refusal]);
    } else {
      expect(((await write) as { ok?: boolean })?.ok).toBe(true);
      expect(told).toEqual([]);
    }
  });

  it('decides by the stored parcel, not by what the record claims', async () => {
    as(3);
    const parcel = await stored('parcel', parcelId);
    // Naming itself the parcel's technician in the record changes nothing.
    expect(await refused(stores.parcel.editDoc({ ...parcel, jUid: 3, symj: '9.00' }))).toBe('没有修改该地块的权限');
  });
});

describe('the records of a parcel', () => {
  it('are written by those who may change the parcel', async () => {
    as(REVIEWER);
    expect(await refused(stores.righter.create({ projectId, parcelId, name: '李四' }))).toBe('没有修改该地块的权属信息的权限');
    expect(await refused(stores.lqz.create({ projectId, parcelId, righterId, qzh: 'A-1' }))).toBe('没有修改该地块的权属信息的权限');
    as(TECHNICIAN);
    expect((await stores.lqz.create({ projectId, parcelId, righterId, qzh: 'A-1' }))?.ok).toBe(true);
  });

  it('are removed with the project by whoever may delete projects', async () => {
    as(OUTSIDER, { '2': 8 });
    expect((await stores.righter.removeDoc(await stored('righter', righterId)))?.ok).toBe(true);
  });

  it('are refused when their parcel is not stored here', async () => {
    as(LEADER);
    expect(await refused(stores.righter.create({ projectId, parcelId: 'parcel_gone', name: '王五' }))).toBe('未找到该记录所属的地块，无法保存');
  });
});

describe('document files', () => {
  it.each([
    ['its technician', TECHNICIAN, null],
    ['a reviewer', REVIEWER, '没有修改该地块的权属信息的权限'],
    ['anyone, under a right holder not stored here', LEADER, '未找到该记录所属的地块，无法保存', 'righter_gone'],
  ])('are written under a right holder by %s', async (_name, uid, refusal, holder?: string) => {
    as(uid);
    const check = checkFileWrite(`vqz/${holder ?? righterId}/fj/a.pdf`);
    if (refusal) expect(await refused(check)).toBe(refusal);
    else await check;
  });
});
