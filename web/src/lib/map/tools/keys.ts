// The keys of the map's tools, as desktop GIS editors have them: while drawing,
// Backspace takes the last vertex back. (Esc ends the tool as the page's top
// layer, so a dialog opened over the map closes first.) A key meant for a text
// field, or for a dialog over the map, is never taken.
import type { GisTool } from '../tools';

export type KeyCommand = 'removeLastPoint';

/** The tools that place a sketch vertex by vertex. */
const VERTEX_SKETCH_TOOLS: readonly GisTool[] = ['draw', 'hole'];

/** Inputs that take no typed text: a key pressed on them is the map's. */
const NON_TEXT_INPUTS = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image']);

export interface KeyPress {
	key: string;
	defaultPrevented: boolean;
	ctrlKey: boolean;
	altKey: boolean;
	metaKey: boolean;
	target: EventTarget | null;
}

/** Whether a key pressed on `target` belongs to text being typed or to a dialog. */
export function keyBelongsElsewhere(target: EventTarget | null): boolean {
	if (!target || typeof (target as Element).closest !== 'function') return false;
	const element = target as HTMLElement;
	if (element.closest('[role="dialog"], [role="alertdialog"], [aria-modal="true"]')) return true;
	if (element.isContentEditable) return true;
	const tag = element.tagName;
	if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
	return tag === 'INPUT' && !NON_TEXT_INPUTS.has((element as HTMLInputElement).type);
}

/**
 * What a key does to the map: null leaves it to the page. `sketchPoints` is the
 * number of vertices the sketch has; `modalOpen` tells of a dialog over the page.
 */
export function keyCommand(
	press: KeyPress,
	{ tool, sketchPoints, modalOpen }: { tool: GisTool | null; sketchPoints: number; modalOpen: boolean }
): KeyCommand | null {
	if (tool === null || modalOpen || press.defaultPrevented) return null;
	if (press.ctrlKey || press.altKey || press.metaKey || keyBelongsElsewhere(press.target)) return null;
	if (press.key === 'Backspace' && VERTEX_SKETCH_TOOLS.includes(tool) && sketchPoints > 0) return 'removeLastPoint';
	return null;
}

/** What the map tells the user while a tool that finishes by a right click is on. */
export const TOOL_HINTS: Partial<Record<GisTool, string>> = {
	draw: '单击添加顶点，右键单击完成绘制；Backspace 撤销顶点，Esc 退出',
	hole: '在地块内单击添加顶点，右键单击完成挖洞；Backspace 撤销顶点，Esc 退出',
	trim: '单击后移动鼠标描出裁去的范围，右键单击完成；Esc 退出',
	expand: '单击后移动鼠标描出扩入的范围，右键单击完成；Esc 退出'
};
