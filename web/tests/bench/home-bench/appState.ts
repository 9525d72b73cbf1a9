// The routing state the project home reads, outside the app's router: the page address.
export const page = {
	get url(): URL {
		return new URL(location.href);
	}
};
