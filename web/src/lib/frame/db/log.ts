// Where the document stores write their failures.
export const dbLog = {
	info: (...args: unknown[]) => console.info(...args),
	error: (...args: unknown[]) => console.error(...args)
};
