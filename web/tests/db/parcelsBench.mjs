// Benchmark of loading a project's parcels for the map from the encrypted
// stores in headless Chromium (not a test: it prints figures).
//   cd web && node tests/db/parcelsBench.mjs [--parcels 10000]
// Fills the parcel, right-holder and certificate stores in the page with one
// project (one right holder and one certificate per parcel) and a second
// project of the same size beside it, then reads the outlines and their labels
// the way the map does: from fresh store handles with no saved key index, so
// every document is read and decrypted (first), again on the same handles
// (second), and from fresh handles once the first ones saved their index, as
// after a restart (restart); each with the longest main-thread task and the
// page's JavaScript heap after a garbage collection (filledHeapMB: the heap
// before the reads, with the writing handles' documents).
import { runBenchPage } from '../benchPage.mjs';

const at = process.argv.indexOf('--parcels');
const results = await runBenchPage('/tests/db/parcelsBench.ts', {
	parcels: at > 0 ? Number(process.argv[at + 1]) : 10000,
	password: '12345678'
});
console.log(JSON.stringify(results, null, 2));
