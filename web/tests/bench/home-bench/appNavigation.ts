// Navigation outside the app's router: the benchmark page never leaves. A page
// that sends the user elsewhere (the project home refusing its user) is told to
// the benchmark, which stops instead of waiting for rows that never come.
export async function goto(url: string): Promise<void> {
	window.dispatchEvent(new CustomEvent('bench-leave', { detail: url }));
}
