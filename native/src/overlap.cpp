// Overlaps and gaps between the parcels of one collection. Candidate pairs come
// from a GEOS STRtree so the cost grows with the number of parcels times the
// neighbours of each, not with the square of the parcel count.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "boundary.h"
#include "geo.h"
#include "metric.h"
#include "quarvo.h"

using namespace quarvo;

namespace {

constexpr double kMinGapSquareMetres = 1e-3;
constexpr double kSliverMetres = 1e-3;
constexpr double kGridMetres = 1e-4;

class Tree {
 public:
  Tree(const Geos& geos, const std::vector<Geom>& items) : geos_(geos) {
    tree_ = GEOSSTRtree_create_r(geos.handle(), 10);
    if (!tree_) throw std::runtime_error("STRtree");
    for (size_t i = 0; i < items.size(); ++i)
      if (!geos.isEmpty(items[i].get()))
        GEOSSTRtree_insert_r(geos.handle(), tree_, items[i].get(), reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
  }
  ~Tree() { GEOSSTRtree_destroy_r(geos_.handle(), tree_); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Indices whose envelopes meet the envelope of g, ascending.
  std::vector<size_t> query(const GEOSGeometry* g) const {
    std::vector<size_t> hits;
    GEOSSTRtree_query_r(
        geos_.handle(), tree_, g,
        [](void* item, void* data) {
          static_cast<std::vector<size_t>*>(data)->push_back(static_cast<size_t>(reinterpret_cast<uintptr_t>(item)));
        },
        &hits);
    std::sort(hits.begin(), hits.end());
    return hits;
  }

 private:
  const Geos& geos_;
  GEOSSTRtree* tree_;
};

class Prepared {
 public:
  Prepared(const Geos& geos, const GEOSGeometry* g) : geos_(geos), p_(GEOSPrepare_r(geos.handle(), g)) {
    if (!p_) throw std::runtime_error("prepare");
  }
  ~Prepared() { GEOSPreparedGeom_destroy_r(geos_.handle(), p_); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  // Polygons whose interiors meet: they intersect without merely touching.
  bool overlaps(const GEOSGeometry* other) const {
    return GEOSPreparedIntersects_r(geos_.handle(), p_, other) == 1 &&
           GEOSPreparedTouches_r(geos_.handle(), p_, other) != 1;
  }

 private:
  const Geos& geos_;
  const GEOSPreparedGeometry* p_;
};

std::vector<Geom> polygonsOf(const Geos& geos, const std::vector<Feature>& features) {
  std::vector<Geom> polys;
  polys.reserve(features.size());
  for (const auto& f : features) polys.push_back(geos.polygonal(f.geom.get()));
  return polys;
}

// The parcel's id as the map keeps it (in its properties), else the feature's
// own id, else null.
std::string idOf(const Feature& f) {
  std::string id = memberText(f.properties, "id");
  if (id.empty()) id = f.id;
  return id.empty() ? "null" : id;
}

std::unique_ptr<LocalProjection> areaProjection(const ProjContext& proj, const Geos& geos,
                                                const std::vector<Geom>& polys) {
  std::vector<const GEOSGeometry*> views;
  for (const auto& p : polys)
    if (!geos.isEmpty(p.get())) views.push_back(p.get());
  if (views.empty()) return nullptr;
  // The envelope of all parcels is enough to centre an equal-area projection.
  double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
  for (const auto* v : views) {
    double a, b, c, d;
    GEOSGeom_getXMin_r(geos.handle(), v, &a);
    GEOSGeom_getYMin_r(geos.handle(), v, &b);
    GEOSGeom_getXMax_r(geos.handle(), v, &c);
    GEOSGeom_getYMax_r(geos.handle(), v, &d);
    minx = std::min(minx, a), miny = std::min(miny, b), maxx = std::max(maxx, c), maxy = std::max(maxy, d);
  }
  return std::make_unique<LocalProjection>(proj, (minx + maxx) / 2, (miny + maxy) / 2, LocalProjection::Kind::Area);
}

double areaWith(const Geos& geos, const LocalProjection& laea, const GEOSGeometry* g) {
  if (geos.isEmpty(g)) return 0;
  return geos.planarArea(laea.toMetres(geos, g).get());
}

std::string overlaps(std::string_view text, bool fix, double threshold) {
  if (std::isnan(threshold)) throw InvalidInput("面积阈值不是数");
  Geos geos;
  auto features = geos.readFeatures(text);
  if (features.empty()) return {};
  auto polys = polygonsOf(geos, features);
  Tree tree(geos, polys);
  const bool limited = threshold >= 0;
  ProjContext proj;
  std::unique_ptr<LocalProjection> laea;
  if (limited || !fix) laea = areaProjection(proj, geos, polys);

  FeatureCollectionWriter out(geos);
  for (size_t i = 0; i < features.size(); ++i) {
    const Feature& f = features[i];
    if (geos.isEmpty(polys[i].get())) {
      if (fix) out.add(f.properties, f.id, f.geom.get());
      continue;
    }
    Prepared prepared(geos, polys[i].get());
    std::vector<const GEOSGeometry*> later;
    for (size_t j : tree.query(polys[i].get())) {
      if (j <= i || !prepared.overlaps(polys[j].get())) continue;
      if (!fix) {
        Geom piece = geos.polygonal(geos.own(GEOSIntersection_r(geos.handle(), polys[i].get(), polys[j].get())).get());
        if (geos.isEmpty(piece.get())) continue;
        std::string props = "{\"index1\":" + std::to_string(i) + ",\"index2\":" + std::to_string(j) +
                            ",\"id1\":" + idOf(f) + ",\"id2\":" + idOf(features[j]) + ",\"area\":";
        appendNumber(props, areaWith(geos, *laea, piece.get()));
        props += '}';
        out.add(props, piece.get());
        continue;
      }
      if (limited) {
        Geom piece = geos.own(GEOSIntersection_r(geos.handle(), polys[i].get(), polys[j].get()));
        if (areaWith(geos, *laea, piece.get()) > threshold) continue;
      }
      later.push_back(polys[j].get());
    }
    if (!fix) continue;
    if (later.empty()) {
      out.add(f.properties, f.id, f.geom.get());
      continue;
    }
    Geom cover = later.size() == 1 ? geos.clone(later[0]) : geos.unionOf(later);
    Geom rest = geos.polygonal(geos.own(GEOSDifference_r(geos.handle(), polys[i].get(), cover.get())).get());
    // A parcel covered entirely keeps its place with a null geometry so that
    // count and order still match the input.
    out.add(f.properties, f.id, geos.isEmpty(rest.get()) ? nullptr : geos.orderedPolygonal(rest.get()).get());
  }
  if (!fix && out.size() == 0) return "{\"type\":\"FeatureCollection\",\"features\":[]}";
  return out.finish();
}

// Buffers and projections leave spikes far below survey precision; a 0.1 mm
// grid removes them and gives a valid result.
Geom onGrid(const Geos& geos, const GEOSGeometry* metres) {
  return geos.polygonal(geos.own(GEOSGeom_setPrecision_r(geos.handle(), metres, kGridMetres, 0)).get());
}

// Holes of the union that lie inside the outer ring of a single parcel are
// that parcel's own holes, not gaps between parcels.
bool isOwnHole(const Geos& geos, const Tree& tree, const std::vector<Geom>& polys, const GEOSGeometry* hole) {
  auto h = geos.handle();
  for (size_t j : tree.query(hole)) {
    const int n = GEOSGetNumGeometries_r(h, polys[j].get());
    for (int k = 0; k < n; ++k) {
      const GEOSGeometry* part = GEOSGetGeometryN_r(h, polys[j].get(), k);
      Geom shell = geos.own(GEOSGeom_createPolygon_r(h, geos.clone(GEOSGetExteriorRing_r(h, part)).release(), nullptr, 0));
      if (GEOSCovers_r(h, shell.get(), hole) == 1) return true;
    }
  }
  return false;
}

std::string blanks(std::string_view text, bool fix, double threshold, double tolerance) {
  if (std::isnan(threshold)) throw InvalidInput("面积阈值不是数");
  if (!std::isfinite(tolerance) || tolerance < 0 || tolerance > 1000) throw InvalidInput("缝隙容差须在 0 到 1000 米之间");
  Geos geos;
  auto h = geos.handle();
  auto features = geos.readFeatures(text);
  auto polysDeg = polygonsOf(geos, features);
  Geom unionDeg = geos.polygonalUnion(features);
  if (geos.isEmpty(unionDeg.get())) return {};
  ProjContext proj;
  LocalProjection local(proj, geos, unionDeg.get(), LocalProjection::Kind::Distance);
  std::vector<Geom> polys;
  // Projection may turn hair-thin spikes into self-intersections; repair.
  for (const auto& p : polysDeg)
    polys.push_back(geos.isEmpty(p.get()) ? geos.emptyPolygon() : geos.polygonal(local.toMetres(geos, p.get()).get()));
  Geom all = geos.polygonal(local.toMetres(geos, unionDeg.get()).get());
  Tree tree(geos, polys);

  // Narrow gaps: what a closing by the tolerance adds to the union.
  std::vector<Geom> gapParts;
  if (tolerance > 0) {
    Geom grown = geos.own(GEOSBufferWithStyle_r(h, all.get(), tolerance, 8, GEOSBUF_CAP_SQUARE, GEOSBUF_JOIN_MITRE, 5));
    Geom closed = geos.own(GEOSBufferWithStyle_r(h, grown.get(), -tolerance, 8, GEOSBUF_CAP_SQUARE, GEOSBUF_JOIN_MITRE, 5));
    Geom raw = geos.polygonal(geos.own(GEOSDifference_r(h, closed.get(), all.get())).get());
    // The two buffers do not give back the parcels' edges bit for bit; an
    // opening by a millimetre drops the hair-thin slivers that leaves.
    Geom shrunk = geos.own(GEOSBufferWithStyle_r(h, raw.get(), -kSliverMetres, 8, GEOSBUF_CAP_SQUARE, GEOSBUF_JOIN_MITRE, 5));
    if (!geos.isEmpty(shrunk.get()))
      gapParts.push_back(geos.polygonal(
          geos.own(GEOSBufferWithStyle_r(h, shrunk.get(), kSliverMetres, 8, GEOSBUF_CAP_SQUARE, GEOSBUF_JOIN_MITRE, 5)).get()));
  }
  // Enclosed gaps: holes of the union that no single parcel made.
  for (auto& part : geos.partsLargestFirst(all.get())) {
    const int n = GEOSGetNumInteriorRings_r(h, part.get());
    for (int i = 0; i < n; ++i) {
      Geom hole = geos.own(GEOSGeom_createPolygon_r(h, geos.clone(GEOSGetInteriorRingN_r(h, part.get(), i)).release(), nullptr, 0));
      if (!isOwnHole(geos, tree, polys, hole.get())) gapParts.push_back(std::move(hole));
    }
  }
  std::vector<const GEOSGeometry*> views;
  for (const auto& g : gapParts) views.push_back(g.get());
  Geom gaps = onGrid(geos, geos.unionOf(views).get());

  std::map<size_t, std::vector<Geom>> fills;
  FeatureCollectionWriter found(geos);
  for (auto& gap : geos.partsLargestFirst(gaps.get())) {
    const double area = geos.planarArea(gap.get());
    // Slivers from coordinate round-off are not gaps anyone surveyed.
    if (area < kMinGapSquareMetres) continue;
    if (!fix) {
      std::string props = "{\"area\":";
      appendNumber(props, area);
      props += '}';
      found.add(props, local.toDegrees(geos, gap.get()).get());
      continue;
    }
    if (threshold >= 0 && area > threshold) continue;
    // The gap goes to the parcel with which it shares the longest border.
    Geom ring = geos.own(GEOSBoundary_r(h, gap.get()));
    Geom probe = geos.own(GEOSBuffer_r(h, gap.get(), 0.01, 2));
    double best = 0;
    size_t owner = polys.size();
    for (size_t j : tree.query(probe.get())) {
      Geom near = geos.own(GEOSBuffer_r(h, polys[j].get(), 0.001, 2));
      Geom shared = geos.own(GEOSIntersection_r(h, ring.get(), near.get()));
      double length = 0;
      GEOSLength_r(h, shared.get(), &length);
      if (length > best) best = length, owner = j;
    }
    if (owner < polys.size()) fills[owner].push_back(std::move(gap));
  }
  if (!fix) return found.size() ? found.finish() : "{\"type\":\"FeatureCollection\",\"features\":[]}";

  FeatureCollectionWriter out(geos);
  for (size_t i = 0; i < features.size(); ++i) {
    const Feature& f = features[i];
    auto it = fills.find(i);
    if (it == fills.end()) {
      out.add(f.properties, f.id, f.geom.get());
      continue;
    }
    std::vector<const GEOSGeometry*> parts{polys[i].get()};
    for (const auto& g : it->second) parts.push_back(g.get());
    Geom merged = onGrid(geos, geos.unionOf(parts).get());
    out.add(f.properties, f.id, geos.orderedPolygonal(local.toDegrees(geos, merged.get()).get()).get());
  }
  return out.finish();
}

}  // namespace

// bFix true: every feature, in input order with its properties, minus the union
// of the features after it that overlap it (the caller puts the new outline
// first, so only it yields); an overlap larger than dFixAreaThreshold square
// metres is left alone unless the threshold is negative (no limit); features
// no overlap touches come back unchanged, a feature covered entirely comes back
// with a null geometry. bFix false: the overlap pieces, each with the indices
// (index1, index2), ids (id1, id2) and area in square metres of its two features.
extern "C" const char* check_and_fix_overlapped(const char* szGeometries, bool bFix, double dFixAreaThreshold) {
  return guardText([&] { return overlaps(arg(szGeometries), bFix, dFixAreaThreshold); });
}

// Gaps between parcels: holes of their union that no single parcel made, and
// slivers narrower than 2 x dTolerance metres between neighbours (0 to 1000 m).
// bFix false: the gaps with their area in square metres. bFix true: every
// feature in order, each gap of at most dFixAreaThreshold square metres (any
// size when negative) joined to the parcel sharing its longest border.
extern "C" const char* check_and_fix_blank(const char* szGeometries, bool bFix, double dFixAreaThreshold,
                                           double dTolerance) {
  return guardText([&] { return blanks(arg(szGeometries), bFix, dFixAreaThreshold, dTolerance); });
}
