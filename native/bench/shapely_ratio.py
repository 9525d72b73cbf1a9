#!/usr/bin/python3
"""The geometry calls the map makes, timed against Shapely on the same GEOS.

Both sides go from GeoJSON text in to the answer out: the library through its
C exports (ctypes), Shapely through json.loads, shapely.geometry.shape, the
operation and, where the call answers a text, json.dumps of the mapping. Runs
of the two alternate, and each figure is the ratio of the medians
(library / Shapely; below 1.0 the library is faster).

Run by hand after a build (Debian's python3-shapely, not a virtualenv's):
    /usr/bin/python3 native/bench/shapely_ratio.py [build/bin/libquarvo.so]
"""
import ctypes
import json
import math
import statistics
import sys
import time
import warnings
from pathlib import Path

import shapely
from shapely.geometry import mapping, shape
from shapely.ops import unary_union
from shapely.prepared import prep
from shapely.strtree import STRtree

warnings.filterwarnings("ignore", category=shapely.errors.ShapelyDeprecationWarning)

ROOT = Path(__file__).resolve().parents[2]
LIBRARY = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "bin" / "libquarvo.so"
ROUNDS = 15          # alternating runs per side and case
MIN_BATCH_S = 0.02   # calls per run are batched to at least this long


def load_library(path):
    lib = ctypes.CDLL(str(path))
    text = ctypes.c_char_p
    lib.is_valid.argtypes, lib.is_valid.restype = [text], ctypes.c_bool
    lib.difference.argtypes, lib.difference.restype = [text, text], text
    lib.merge_multi_polygon.argtypes, lib.merge_multi_polygon.restype = [text, ctypes.c_double], text
    lib.check_and_fix_overlapped.argtypes = [text, ctypes.c_bool, ctypes.c_double]
    lib.check_and_fix_overlapped.restype = text
    return lib


def outline(vertices, cx=117.0, cy=30.0, radius=0.01):
    """A valid lobed ring with a little vertex jitter, like a long surveyed boundary."""
    ring = []
    for i in range(vertices + 1):
        a = 2 * math.pi * (i % vertices) / vertices
        r = radius * (1.0 + 0.05 * math.sin(37 * a) + 0.0001 * (i % 2))
        ring.append([round(cx + r * math.cos(a), 9), round(cy + r * math.sin(a), 9)])
    return ring


def feature(geometry, properties=None):
    return {"type": "Feature", "properties": properties or {}, "geometry": geometry}


def parcel_grid(count):
    """Stored parcels on a grid sharing edges, and a new outline first that overlaps a few."""
    side = math.ceil(math.sqrt(count))
    d = 0.0005
    cx, cy = 117.0 + side // 2 * d + d / 3, 30.0 + side // 2 * d + d / 3

    def square(x, y, w):
        return {"type": "Polygon", "coordinates": [[[x, y], [x + w, y], [x + w, y + w], [x, y + w], [x, y]]]}

    features = [feature(square(cx, cy, 2 * d), {"id": "new"})]
    for i in range(count):
        features.append(feature(square(117.0 + (i % side) * d, 30.0 + (i // side) * d, d), {"id": i, "jUid": "u"}))
    return {"type": "FeatureCollection", "features": features}


def answer(geometry, properties):
    return json.dumps({"type": "FeatureCollection", "features": [feature(mapping(geometry), properties)]})


# The Shapely side of each call, from text to answer.
def shapely_is_valid(text):
    return shape(json.loads(text)["geometry"]).is_valid


def shapely_difference(text1, text2):
    return answer(shape(json.loads(text1)).difference(shape(json.loads(text2))), {})


def shapely_merge(text):
    doc = json.loads(text)
    return answer(unary_union(list(shape(doc["geometry"]).geoms)), doc["properties"])


def shapely_fix_overlaps(text):
    features = json.loads(text)["features"]
    geoms = [shape(f["geometry"]) for f in features]
    tree = STRtree(geoms)
    out = []
    for i, (f, g) in enumerate(zip(features, geoms)):
        p = prep(g)
        later = [geoms[j] for j in tree.query_items(g) if j > i and p.intersects(geoms[j]) and not p.touches(geoms[j])]
        geometry = f["geometry"]
        if later:
            rest = g.difference(later[0] if len(later) == 1 else unary_union(later))
            geometry = None if rest.is_empty else mapping(rest)
        out.append(feature(geometry, f["properties"]))
    return json.dumps({"type": "FeatureCollection", "features": out})


def batch_size(fn):
    n, start = 1, time.perf_counter()
    fn()
    once = max(time.perf_counter() - start, 1e-7)
    return max(1, math.ceil(MIN_BATCH_S / once))


def compare(ours, theirs):
    """Median seconds per call of each side over alternating runs."""
    ours(), theirs()  # warm both
    n_ours, n_theirs = batch_size(ours), batch_size(theirs)
    times_ours, times_theirs = [], []
    for round_ in range(ROUNDS):
        for side in ((0, 1) if round_ % 2 == 0 else (1, 0)):
            fn, n, times = (ours, n_ours, times_ours) if side == 0 else (theirs, n_theirs, times_theirs)
            start = time.perf_counter()
            for _ in range(n):
                fn()
            times.append((time.perf_counter() - start) / n)
    return statistics.median(times_ours), statistics.median(times_theirs)


def main():
    lib = load_library(LIBRARY)
    cases = []
    for vertices in (100, 1000, 10000):
        ring = outline(vertices)
        sketch = outline(vertices, cx=117.012, cy=30.004)
        drawn = json.dumps(feature({"type": "Polygon", "coordinates": [ring]})).encode()
        g1 = json.dumps({"type": "Polygon", "coordinates": [ring]}).encode()
        g2 = json.dumps({"type": "Polygon", "coordinates": [sketch]}).encode()
        both = json.dumps(feature({"type": "MultiPolygon", "coordinates": [[ring], [sketch]]},
                                  {"id": "p1", "jUid": "u7"})).encode()
        assert lib.is_valid(drawn) and shapely_is_valid(drawn)
        assert lib.difference(g1, g2) and lib.merge_multi_polygon(both, 1e-10)
        cases += [
            (f"is_valid, {vertices} vertices", lambda t=drawn: lib.is_valid(t), lambda t=drawn: shapely_is_valid(t)),
            (f"difference, {vertices} vertices", lambda a=g1, b=g2: lib.difference(a, b),
             lambda a=g1, b=g2: shapely_difference(a, b)),
            (f"merge_multi_polygon, {vertices} vertices", lambda t=both: lib.merge_multi_polygon(t, 1e-10),
             lambda t=both: shapely_merge(t)),
        ]
    for parcels in (100, 1000, 10000):
        text = json.dumps(parcel_grid(parcels)).encode()
        assert lib.check_and_fix_overlapped(text, True, -1)
        cases.append((f"check_and_fix_overlapped, {parcels} parcels",
                      lambda t=text: lib.check_and_fix_overlapped(t, True, -1), lambda t=text: shapely_fix_overlaps(t)))

    print(f"library {LIBRARY}\nShapely {shapely.__version__}, GEOS {'.'.join(map(str, shapely.geos.geos_version))}")
    print(f"{'case':44} {'library':>11} {'Shapely':>11} {'ratio':>7}")
    for name, ours, theirs in cases:
        a, b = compare(ours, theirs)
        print(f"{name:44} {a * 1e3:9.3f}ms {b * 1e3:9.3f}ms {a / b:6.2f}x", flush=True)


if __name__ == "__main__":
    main()
