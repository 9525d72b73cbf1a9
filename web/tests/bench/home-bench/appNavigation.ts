// Navigation outside the app's router: the benchmark page never leaves.
export async function goto(_url: string): Promise<void> {}
