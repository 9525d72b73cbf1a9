// What the end-to-end tests of the project home seed and watch: a project of
// two users of one company, parcel outlines, and the error notices a page shows.

export const ring = (west, south, east, north) => [[west, south], [east, south], [east, north], [west, north], [west, south]];

/** A project led by `leader`, with `technician` its one technical service member. */
export function twoUserProject({ id, name, centre, leader, technician, stamps }) {
  const [pl, tech] = [leader.uid, technician.uid];
  return {
    _id: id, ...stamps, name, province: '四川省', city: '广元市', county: '', address: '四川省广元市',
    lngLat: centre, plUid: pl, tlUid: pl, jUid: [tech], sUid: [], dUid: [], uid: pl, uids: [pl, tech],
    cid: leader.cid, createName: leader.nickname ?? '', remark: '', projectBoundsDraw: '', projectBoundsUpload: '', projectEndDate: '',
  };
}

/** Keeps every error notice the page shows in `window.__notices`, as notices go away by themselves. */
export function watchNotices(app) {
  return app.evaluate(`(() => {
    window.__notices = [];
    const seen = () => document.querySelectorAll('.toast-error').forEach((toast) => {
      if (!toast.__counted) (toast.__counted = true), window.__notices.push(toast.textContent.trim());
    });
    new MutationObserver(seen).observe(document.body, { childList: true, subtree: true });
    return true;
  })()`);
}
