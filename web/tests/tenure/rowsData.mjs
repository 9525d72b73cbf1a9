// One large project's tenure documents, for the rows benchmark: parcels with
// their outlines, right holders of the three kinds in turn, one certificate
// each for two in three holders and two agreements each for the others.
import { outline } from '../outline.mjs';

export const PROJECT = 'project_1700000000000_bench';
const id = (kind, i) => `${kind}_${1700000000000 + i}_${(i % 36).toString(36)}`;
const KINDS = ['林权证', '不动产权证', '协议'];
const proof = (name) => ({ name, url: `http://127.0.0.1:9/vqz/vqz/r/lqzZmcl/${name}` });

/** The project's documents by kind ("parcel", "righter", "lqz", "bdcqz", "protocol"). */
export function projectDocs(parcels, righters = parcels) {
	const docs = { parcel: [], righter: [], lqz: [], bdcqz: [], protocol: [] };
	for (let i = 0; i < parcels; i++) {
		const _id = id('parcel', i);
		docs.parcel.push({ _id, projectId: PROJECT, polygon: outline(i, _id), jUid: 'u1', jsfwr: '技术员', symj: '23.56', examineState: i % 6, rejectReason: '' });
	}
	for (let i = 0; i < righters; i++) {
		const parcelId = id('parcel', i % parcels);
		const righterId = id('righter', i);
		const zjlx = KINDS[i % 3];
		docs.righter.push({
			_id: righterId, projectId: PROJECT, parcelId, name: `权属人${i}`, phone: '13800000000', zjlx, syrxm: '受益人', skyh: '农行', skzh: '6222', fzbl: '50',
			idCard: { frontIdCard: proof('front.png'), backIdCard: proof('back.png') }, fj: [{ name: 'a.pdf', url: 'u', size: 1024, type: 'application/pdf', date: 1 }]
		});
		const links = { projectId: PROJECT, parcelId, righterId };
		if (zjlx === '林权证') docs.lqz.push({ _id: id('lqz', i), ...links, qzh: `L-${i}`, zdh: 'Z', mj: '12.5', mjdw: '亩', zl: '东山', zzrq: '2030-12-31', zmcl: [proof('证明.png')] });
		else if (zjlx === '不动产权证') docs.bdcqz.push({ _id: id('bdcqz', i), ...links, bdcdydm: `D-${i}`, mj: '3', mjdw: '公顷', gyqk: '单独所有', zmcl: [proof('证明.png')] });
		else {
			docs.protocol.push({ _id: id('protocol', 2 * i), ...links, name: '流转协议', qsrq: '2024-01-01', zzrq: '2034-01-01', zmcl: [proof('协议.pdf')] });
			docs.protocol.push({ _id: id('protocol', 2 * i + 1), ...links, xyMc: '补充协议', xyQsrq: '2025-01-01', xyZzrq: '2035-01-01', xyZmcl: [] });
		}
	}
	return docs;
}
