import { describe, expect, it } from 'vitest';
import { keyCommand, type KeyPress } from './keys';
import type { GisTool } from '../tools';

const press = (key: string, changes: Partial<KeyPress> = {}): KeyPress => ({
	key,
	defaultPrevented: false,
	ctrlKey: false,
	altKey: false,
	metaKey: false,
	target: document.body,
	...changes
});

function element(html: string, selector: string): HTMLElement {
	const holder = document.createElement('div');
	holder.innerHTML = html;
	document.body.append(holder);
	return holder.querySelector(selector)!;
}

describe('keyCommand', () => {
	const drawing = { tool: 'draw' as GisTool | null, sketchPoints: 3, modalOpen: false };

	it.each([
		['Backspace while drawing', press('Backspace'), drawing, 'removeLastPoint'],
		['Backspace while cutting a hole', press('Backspace'), { ...drawing, tool: 'hole' }, 'removeLastPoint'],
		['Backspace with no vertex yet', press('Backspace'), { ...drawing, sketchPoints: 0 }, null],
		['Backspace in a freehand trim', press('Backspace'), { ...drawing, tool: 'trim' }, null],
		['Backspace in vertex editing', press('Backspace'), { ...drawing, tool: 'edit' }, null],
		['Backspace under an open dialog', press('Backspace'), { ...drawing, modalOpen: true }, null],
		['Backspace the page took already', press('Backspace', { defaultPrevented: true }), drawing, null],
		['Ctrl+Backspace', press('Backspace', { ctrlKey: true }), drawing, null],
		['Esc, which ends the tool as the top layer', press('Escape'), drawing, null],
		['another key', press('Delete'), drawing, null]
	] as const)('%s', (_, key, state, expected) => {
		expect(keyCommand(key, state)).toBe(expected);
	});

	it.each([
		['a text field', '<input type="text">', 'input', null],
		['a field without a type', '<input>', 'input', null],
		['a number field', '<input type="number">', 'input', null],
		['a text area', '<textarea></textarea>', 'textarea', null],
		['a list', '<select></select>', 'select', null],
		['an editor', '<div contenteditable="true"><p>x</p></div>', 'p', null],
		['a button inside a dialog', '<div role="dialog"><button>x</button></div>', 'button', null],
		['the adjacent-editing box', '<input type="checkbox">', 'input', 'removeLastPoint'],
		['a toolbar button', '<button>绘制</button>', 'button', 'removeLastPoint']
	] as const)('Backspace typed into %s', (_, html, selector, expected) => {
		const target = element(html, selector);
		// jsdom has no layout, so it leaves isContentEditable undefined.
		if (target.closest('[contenteditable="true"]')) Object.defineProperty(target, 'isContentEditable', { value: true });
		expect(keyCommand(press('Backspace', { target }), drawing)).toBe(expected);
	});
});
