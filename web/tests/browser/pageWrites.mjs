// Writes made through the page's own modules, as a stale button or a page
// fault would make them, for the rights tests in the browser and in the real
// program: the page's business-API table, project store and parcel store are
// taken from the chunks the page itself loads, so they are the very instances
// the page uses.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

/** Chunks of a front-end build that hold the page's API table and its record stores, as the page loads them. */
export function writerChunks(buildDir) {
  const dir = join(buildDir, '_app', 'immutable', 'chunks');
  const marks = ['API模块初始化', 'getProjectByUid', 'findByRighterId'];
  return readdirSync(dir)
    .filter((name) => marks.some((mark) => readFileSync(join(dir, name), 'utf8').includes(mark)))
    .map((name) => `/_app/immutable/chunks/${name}`);
}

/** A page expression that finds the writers in those chunks; it gives which of the three it found. */
export function findWriters(chunks) {
  return `(async () => {
    for (const url of ${JSON.stringify(chunks)}) {
      for (const value of Object.values(await import(url))) {
        if (value && typeof value === 'object' && 'roster' in value && 'department' in value) window.__api = value;
        if (value?.kind === 'project' && typeof value.getProjectByUid === 'function') window.__projects = value;
        if (value?.kind === 'parcel' && typeof value.findByProjectId === 'function') window.__parcels = value;
      }
    }
    return [!!window.__api, !!window.__projects, !!window.__parcels];
  })()`;
}

/** A page expression that is true once the page's store holds the document ("__projects" or "__parcels"). */
export const holds = (store, id) => `window.${store}.singleDoc(${JSON.stringify(id)}).then(() => true, () => false)`;

/**
 * A page expression that makes one write through the page's modules; it gives
 * the refusal's message, "sent" when the write went out, or "failed: …".
 */
export function attemptWrite(write, args = {}) {
  return `(async () => {
    const args = ${JSON.stringify(args)};
    const writes = {
      addDepartment: () => window.__api.department.departmentAddAndEdit({ name: '越权部门', parent: 0, userIds: [], note: '', id: '' }, 'post'),
      editGroup: () => window.__api.permission.permissionAddAndEdit({ id: 2, name: '只读组', access: { 项目管理: ['read', 'modify', 'add', 'del'] } }, 'put'),
      addStaff: () => window.__api.roster.rosterAddAndEdit({ phone: '13800000099', name: '越权', uid: '' }, 'post'),
      disableStaff: () => window.__api.roster.rosterDisable({ uid: 2, status: -1 }),
      createProject: () => window.__projects.create({ name: '越权项目', plUid: args.uid, tlUid: args.uid, jUid: [], sUid: [], dUid: [] }),
      editProject: async () => window.__projects.editDoc({ ...(await window.__projects.singleDoc(args.id)), name: '越权修改' }),
      removeProject: async () => window.__projects.removeDoc(await window.__projects.singleDoc(args.id)),
      editParcel: async () => window.__parcels.editDoc({ ...(await window.__parcels.singleDoc(args.id)), symj: '99.00' }),
      passParcel: async () => window.__parcels.editDoc({ ...(await window.__parcels.singleDoc(args.id)), examineState: 1 }),
      removeParcel: async () => window.__parcels.removeDoc(await window.__parcels.singleDoc(args.id)),
    };
    try {
      await writes[${JSON.stringify(write)}]();
      return 'sent';
    } catch (error) {
      return error.name === 'RightsRefusal' ? error.message : 'failed: ' + error.message;
    }
  })()`;
}
