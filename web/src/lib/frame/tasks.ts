/** Gives the thread back: the rest runs in a task of its own, after what is waiting (input, drawing). */
export const nextTask = (): Promise<void> => new Promise<void>((resolve) => setTimeout(resolve, 0));
