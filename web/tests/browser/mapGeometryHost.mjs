// The host-bridge stand-in of the map's browser tests. Geometry commands are
// answered by the real native library through the test-only geometry server
// (tests/geometry-server); the file dialog answers with what the test sets.
// Tests can make one command fail or hold its answer back.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..', '..');
// The library's document-file commands too: the parcel forms' tests store files through them.
const GEOMETRY_COMMANDS = new Set(['is_valid', 'difference', 'merge_multi_polygon', 'polygon_hole', 'check_and_fix_overlapped', 'read_shp', 'upload_file', 'delete_file']);

/** The server binary: $TENURIST_GEOMETRY_SERVER, else the first build folder of the checkout that has one. */
export function findGeometryServer() {
	const fromEnv = process.env.TENURIST_GEOMETRY_SERVER;
	if (fromEnv) return fromEnv;
	const builds = fs.readdirSync(repo).filter((d) => d === 'build' || d.startsWith('build-'));
	for (const dir of builds) {
		for (const rel of ['bin/geometry_server', 'geometry-server/geometry_server']) {
			const file = path.join(repo, dir, rel);
			if (fs.existsSync(file)) return file;
		}
	}
	throw new Error('geometry_server not built: build the target geometry_server or set TENURIST_GEOMETRY_SERVER');
}

/** `env`: the library's settings (its object store) come from the environment it starts with. */
export async function startGeometryServer(binary = findGeometryServer(), env = process.env) {
	const child = spawn(binary, ['0'], { stdio: ['pipe', 'pipe', 'inherit'], env });
	const origin = await new Promise((resolve, reject) => {
		let out = '';
		child.once('error', reject);
		child.once('exit', (code) => reject(new Error(`geometry_server exited with ${code}`)));
		child.stdout.on('data', (chunk) => {
			out += chunk;
			const m = /listening (127\.0\.0\.1:\d+)/.exec(out);
			if (m) resolve(`http://${m[1]}`);
		});
	});
	child.removeAllListeners('exit');
	return {
		origin,
		async call(name, args) {
			const res = await fetch(origin + '/call', { method: 'POST', body: JSON.stringify({ name, args }) });
			return res.json();
		},
		/** Ends the server and settles once it has exited. */
		stop() {
			if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
			const exited = new Promise((resolve) => child.once('exit', resolve));
			child.stdin.end();
			child.kill('SIGTERM');
			return exited;
		}
	};
}

/**
 * Wires a page's `__TENURIST_IPC__` stand-in to the server. Returns the test's
 * controls: every call made, the dialog's answer, failures and held answers.
 */
export async function attachHost(page, server) {
	const control = {
		calls: [],
		dialogAnswer: null,
		/** command -> {code, message}: the next call of that command is refused with it. */
		failNext: new Map(),
		/** Commands whose answers wait in `held` until the test releases them. */
		hold: new Set(),
		held: []
	};
	await page.exposeFunction('__mapHostCall', async (cmd, args) => {
		control.calls.push({ cmd, args });
		if (control.failNext.has(cmd)) {
			const error = control.failNext.get(cmd);
			control.failNext.delete(cmd);
			return { ok: false, error };
		}
		let reply;
		if (cmd === 'plugin:dialog|open') reply = { ok: true, value: control.dialogAnswer };
		else if (cmd === 'plugin:event|listen') reply = { ok: true, value: 1 };
		else if (cmd.startsWith('plugin:')) reply = { ok: true, value: null };
		else if (GEOMETRY_COMMANDS.has(cmd)) reply = await server.call(cmd, args);
		else reply = { ok: false, error: { code: 'not_found', message: `Command ${cmd} not found` } };
		if (control.hold.has(cmd)) await new Promise((release) => control.held.push({ cmd, release }));
		return reply;
	});
	await page.addInitScript({ path: path.join(here, 'mapHostStandIn.js') });
	return control;
}
