import { ProjectStore } from './ProjectStore';
import { labelledDescriber, syncHub } from './syncStatus';

export { ProjectStore };

/** The page's project store: opened, and replicating, as soon as this module loads. */
export const ProjectDAO = new ProjectStore();

/** How notices name a project's fields: as the project form labels them. */
const PROJECT_LABELS: Record<string, string> = {
	name: '项目名称',
	province: '省',
	city: '市',
	county: '区县',
	address: '项目地址',
	lngLat: '项目位置',
	remark: '项目简介',
	plUid: '项目负责人',
	tlUid: '技术负责人',
	jUid: '技术服务人员',
	sUid: '审核员',
	dUid: '审定员',
	area: '面积',
	projectEndDate: '项目结束日期',
	projectBoundsDraw: '项目范围',
	projectBoundsUpload: '项目范围'
};
syncHub.describe('project', labelledDescriber('项目', PROJECT_LABELS));
