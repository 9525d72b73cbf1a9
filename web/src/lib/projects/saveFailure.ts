// Why a project write came back empty. The store only logs the cause, so an
// edit is checked against the stored revision: another device's change since
// the form opened is the usual reason, and saving again cannot fix that.
import type { ProjectDoc } from './projectRules';

export async function saveFailureText(
	adding: boolean,
	record: ProjectDoc,
	readStored: (id: string) => Promise<{ _rev?: string }>
): Promise<string> {
	if (!adding && record._id) {
		const stored = await readStored(record._id).catch(() => null);
		if (!stored) return '保存失败：该项目已被删除';
		if (stored._rev !== record._rev) return '保存失败：该项目已在别处修改，请返回列表后重新编辑';
	}
	return '保存失败：项目未能写入本地数据库，请重试';
}
