// The tool types of the editing toolbar, in toolbar order.
export const GIS_TOOLS = [
	{ type: 'draw', label: '绘制' },
	{ type: 'edit', label: '编辑' },
	{ type: 'delete', label: '删除' },
	{ type: 'trim', label: '裁剪' },
	{ type: 'expand', label: '扩边' },
	{ type: 'hole', label: '挖洞' },
	{ type: 'editHole', label: '编辑洞' },
	{ type: 'fill', label: '补洞' },
	{ type: 'correct', label: '校正' }
] as const;

export type GisTool = (typeof GIS_TOOLS)[number]['type'];
export type GisToolbarAction = GisTool | 'lastStep' | 'nextStep';

/** Tools that take an outline into the edit set and put it back when they end. */
export const PUT_BACK_TOOLS: readonly GisTool[] = ['edit', 'correct'];
/** Tools whose ending step only clears the sketch. */
export const SKETCH_TOOLS: readonly GisTool[] = ['draw', 'hole'];
