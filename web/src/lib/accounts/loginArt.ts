/**
 * Small vector pictures of the login page, inlined so it needs no image files.
 * The login page draws them as inline SVG (`ART`): an SVG picture in an image
 * element is a document of its own, parsed and kept by the web view beside the
 * page. Other pages take them as image URLs.
 */
export const ART = {
  logo: '<path d="M12 2l7 12H5z" fill="#01A463"/><path d="M12 8l6 10H6z" fill="#2F8F63"/><path d="M11 18h2v4h-2z" fill="#6B4F2A"/>',
  phone: '<rect x="6" y="2" width="12" height="20" rx="2" stroke="#0C1124" stroke-width="1.8"/><path d="M11 18h2" stroke="#0C1124" stroke-width="1.8"/>',
  wechat: '<ellipse cx="9.5" cy="10" rx="7" ry="5.5" fill="#01A463"/><ellipse cx="15.5" cy="14.5" rx="6" ry="4.5" fill="#2DC100"/>',
};

function svgUrl(body: string): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none">${body}</svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

export const LOGO = svgUrl(ART.logo);
