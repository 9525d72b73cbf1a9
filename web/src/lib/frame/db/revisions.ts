// A document's revision tree as the document database keeps it, and what the
// conflict handling asks of it: the leaves with the path back to the root,
// which leaf wins, and where two branches part.
//
// Every installation orders leaves the same way (live before deleted, then
// the longer history, then the greater revision text), so a rule that starts
// from this order gives the same result on every device.

/** One node: revision hash, its options (`deleted`, `status`), its children. */
export type RevNode = [string, { deleted?: boolean; status?: string }, RevNode[]];
/** The roots of a tree, each with the position (generation) of its first node. */
export type RevTree = { pos: number; ids: RevNode }[];

export interface Leaf {
	rev: string;
	deleted: boolean;
	/** The revisions from this leaf back to the first one known, the leaf first. */
	path: string[];
}

const revText = (pos: number, hash: string) => `${pos}-${hash}`;

/** Every leaf with its path, in the winning order (the winner first). */
export function leavesOf(tree: RevTree): Leaf[] {
	const leaves: Leaf[] = [];
	const stack: { pos: number; node: RevNode; path: string[] }[] = tree.map(({ pos, ids }) => ({ pos, node: ids, path: [] }));
	while (stack.length > 0) {
		const { pos, node, path } = stack.pop()!;
		const [hash, options, children] = node;
		const here = [revText(pos, hash), ...path];
		if (children.length === 0) leaves.push({ rev: here[0], deleted: !!options.deleted, path: here });
		for (const child of children) stack.push({ pos: pos + 1, node: child, path: here });
	}
	return leaves.sort(winningOrder);
}

const posOf = (rev: string) => Number.parseInt(rev, 10);
const hashOf = (rev: string) => rev.slice(rev.indexOf('-') + 1);

/** Live before deleted, then the higher position, then the greater hash: the database's own choice of winner. */
export function winningOrder(a: { rev: string; deleted: boolean }, b: { rev: string; deleted: boolean }): number {
	if (a.deleted !== b.deleted) return a.deleted ? 1 : -1;
	const pos = posOf(b.rev) - posOf(a.rev);
	if (pos !== 0) return pos;
	const [ha, hb] = [hashOf(a.rev), hashOf(b.rev)];
	return ha < hb ? 1 : ha > hb ? -1 : 0;
}

/** The leaves that are not deleted, the winner first. */
export const liveLeaves = (tree: RevTree): Leaf[] => leavesOf(tree).filter((leaf) => !leaf.deleted);

/** The latest revision both paths hold, or null when they share none that is known. */
export function commonAncestor(a: readonly string[], b: readonly string[]): string | null {
	const inB = new Set(b);
	return a.find((rev) => inB.has(rev)) ?? null;
}
