// Geometry commands on GeoJSON texts. Each export parses its inputs into a
// GEOS context of its own, repairs invalid shapes before any overlay, and
// answers a FeatureCollection text ("" for an invalid input or empty result).
#include <algorithm>
#include <cmath>

#include "boundary.h"
#include "geo.h"
#include "metric.h"
#include "quarvo.h"

using namespace quarvo;

namespace {

// Distances beyond this are not a parcel-scale operation and would leave the
// area in which a local projection is faithful.
constexpr double kMaxDistanceMetres = 1.0e6;
constexpr int kMaxQuadSegs = 1000;

void requireQuadSegs(int quadSegs) {
  if (quadSegs < 1 || quadSegs > kMaxQuadSegs) throw InvalidInput("每四分之一圆的线段数须在 1 到 1000 之间");
}

std::string collectionOf(const Geos& geos, const GEOSGeometry* g, std::string_view props, std::string_view id,
                         bool forceMulti = false) {
  if (geos.isEmpty(g)) return {};
  Geom ordered = geos.orderedPolygonal(g, forceMulti);
  if (geos.isEmpty(ordered.get())) return {};
  FeatureCollectionWriter out(geos);
  out.add(props, id, ordered.get());
  return out.finish();
}

Geom unionOfText(const Geos& geos, std::string_view text, std::vector<Feature>* keep = nullptr) {
  auto features = geos.readFeatures(text);
  Geom u = geos.polygonalUnion(features);
  if (keep) *keep = std::move(features);
  return u;
}

// Overlay of the union of the first input with the union of the second,
// keeping the properties of the first input's one feature.
template <class Op>
std::string overlay(std::string_view a, std::string_view b, Op op, bool forceMulti = false) {
  Geos geos;
  std::vector<Feature> first;
  Geom ga = unionOfText(geos, a, &first);
  if (geos.isEmpty(ga.get())) return {};
  Geom gb = unionOfText(geos, b);
  Geom result = op(geos, ga.get(), gb.get());
  return collectionOf(geos, geos.polygonal(result.get()).get(), singleProperties(first), singleId(first),
                      forceMulti);
}

Geom minus(const Geos& geos, const GEOSGeometry* a, const GEOSGeometry* b) {
  if (geos.isEmpty(b)) return geos.clone(a);
  return geos.own(GEOSDifference_r(geos.handle(), a, b));
}

Geom bufferMetres(const Geos& geos, const ProjContext& proj, const GEOSGeometry* g, double distance,
                  int endCap, int join, int quadSegs) {
  LocalProjection local(proj, geos, g, LocalProjection::Kind::Distance);
  Geom metres = local.toMetres(geos, g);
  GEOSBufferParams* params = GEOSBufferParams_create_r(geos.handle());
  if (!params) throw std::runtime_error("buffer params");
  GEOSBufferParams_setEndCapStyle_r(geos.handle(), params, endCap);
  GEOSBufferParams_setJoinStyle_r(geos.handle(), params, join);
  GEOSBufferParams_setQuadrantSegments_r(geos.handle(), params, quadSegs);
  GEOSBufferParams_setMitreLimit_r(geos.handle(), params, 5.0);
  GEOSGeometry* raw = GEOSBufferWithParams_r(geos.handle(), metres.get(), params, distance);
  GEOSBufferParams_destroy_r(geos.handle(), params);
  Geom buffered = geos.own(raw);
  if (geos.isEmpty(buffered.get())) return buffered;
  return geos.polygonal(local.toDegrees(geos, buffered.get()).get());
}

// Buffers every feature on its own, keeping its properties.
std::string bufferFeatures(std::string_view text, double distance, int endCap, int join, int quadSegs) {
  if (!std::isfinite(distance) || std::fabs(distance) > kMaxDistanceMetres)
    throw InvalidInput("缓冲距离须为不超过 1000 千米的数");
  Geos geos;
  ProjContext proj;
  auto features = geos.readFeatures(text);
  FeatureCollectionWriter out(geos);
  for (const auto& f : features) {
    if (geos.isEmpty(f.geom.get())) continue;
    Geom source = geos.clone(f.geom.get());
    if (GEOSisValid_r(geos.handle(), source.get()) != 1) source = geos.own(GEOSMakeValid_r(geos.handle(), source.get()));
    Geom b = bufferMetres(geos, proj, source.get(), distance, endCap, join, quadSegs);
    if (geos.isEmpty(b.get())) continue;
    out.add(f.properties, f.id, geos.orderedPolygonal(b.get()).get());
  }
  return out.finish();
}

// Every polygonal feature with `cutter` taken out, keeping its properties;
// features left empty are dropped.
std::string cutEach(const Geos& geos, const std::vector<Feature>& features, const GEOSGeometry* cutter) {
  FeatureCollectionWriter out(geos);
  for (const auto& f : features) {
    Geom p = geos.polygonal(f.geom.get());
    if (geos.isEmpty(p.get())) continue;
    Geom cut = geos.polygonal(minus(geos, p.get(), cutter).get());
    if (geos.isEmpty(cut.get())) continue;
    out.add(f.properties, f.id, geos.orderedPolygonal(cut.get()).get());
  }
  return out.finish();
}

// Cuts a corridor of the given width in metres along the line through every
// polygon feature; the pieces of one feature stay one (Multi)Polygon feature.
std::string holeAlongLine(std::string_view polygons, std::string_view line, int width, int endCap, int join,
                          int quadSegs) {
  if (width <= 0 || width > kMaxDistanceMetres) throw InvalidInput("挖洞宽度须在 1 米到 1000 千米之间");
  Geos geos;
  ProjContext proj;
  auto features = geos.readFeatures(polygons);
  auto lines = geos.readFeatures(line);
  std::vector<const GEOSGeometry*> lineParts;
  for (const auto& l : lines)
    if (!geos.isEmpty(l.geom.get())) lineParts.push_back(l.geom.get());
  if (lineParts.empty()) return {};
  Geom allLines = geos.unionOf(lineParts);
  Geom corridor = bufferMetres(geos, proj, allLines.get(), width / 2.0, endCap, join, quadSegs);
  return cutEach(geos, features, corridor.get());
}

// Pieces of a polygonal geometry cut by lines: the polygon boundary and the
// lines are noded together, polygonised, and the faces inside the polygon kept.
std::vector<Geom> splitByLines(const Geos& geos, const GEOSGeometry* poly, const GEOSGeometry* lines) {
  auto h = geos.handle();
  Geom boundary = geos.own(GEOSBoundary_r(h, poly));
  Geom noded = geos.own(GEOSUnion_r(h, boundary.get(), lines));
  const GEOSGeometry* input = noded.get();
  GEOSGeometry* faces = GEOSPolygonize_r(h, &input, 1);
  Geom all = geos.own(faces);
  std::vector<Geom> pieces;
  const GEOSPreparedGeometry* prepared = GEOSPrepare_r(h, poly);
  if (!prepared) throw std::runtime_error("prepare");
  const int n = GEOSGetNumGeometries_r(h, all.get());
  for (int i = 0; i < n; ++i) {
    const GEOSGeometry* face = GEOSGetGeometryN_r(h, all.get(), i);
    Geom inside = geos.own(GEOSPointOnSurface_r(h, face));
    if (GEOSPreparedContainsProperly_r(h, prepared, inside.get()) == 1) pieces.push_back(geos.clone(face));
  }
  GEOSPreparedGeom_destroy_r(h, prepared);
  std::stable_sort(pieces.begin(), pieces.end(), [&](const Geom& a, const Geom& b) {
    return geos.planarArea(a.get()) > geos.planarArea(b.get());
  });
  return pieces;
}

std::string splitFeatures(std::string_view lineText, std::string_view polygonText, bool keepAttributes) {
  Geos geos;
  auto lines = geos.readFeatures(lineText);
  std::vector<const GEOSGeometry*> lineParts;
  for (const auto& l : lines) {
    if (geos.isEmpty(l.geom.get())) continue;
    const int t = GEOSGeomTypeId_r(geos.handle(), l.geom.get());
    if (t != GEOS_LINESTRING && t != GEOS_MULTILINESTRING) continue;
    lineParts.push_back(l.geom.get());
  }
  if (lineParts.empty()) return {};
  Geom line = geos.unionOf(lineParts);
  auto features = geos.readFeatures(polygonText);
  FeatureCollectionWriter out(geos);
  auto emit = [&](const GEOSGeometry* poly, std::string_view props, std::string_view id) {
    for (const auto& piece : splitByLines(geos, poly, line.get())) out.add(props, id, piece.get());
  };
  if (keepAttributes) {
    for (const auto& f : features) {
      Geom p = geos.polygonal(f.geom.get());
      if (!geos.isEmpty(p.get())) emit(p.get(), f.properties, f.id);
    }
  } else {
    Geom all = geos.polygonalUnion(features);
    if (!geos.isEmpty(all.get())) emit(all.get(), {}, {});
  }
  return out.finish();
}

// A text that is no GeoJSON, or whose shapes cannot even be built, is no
// acceptable geometry either: that is the answer, not a failure.
bool validPolygonal(std::string_view text) {
  Geos geos;
  std::vector<Feature> features;
  try {
    features = geos.readFeatures(text);
  } catch (const InvalidInput&) {
    return false;
  } catch (const GeometryFailure&) {
    return false;
  }
  if (features.empty()) return false;
  for (const auto& f : features) {
    const GEOSGeometry* g = f.geom.get();
    if (geos.isEmpty(g)) return false;
    const int t = GEOSGeomTypeId_r(geos.handle(), g);
    if (t != GEOS_POLYGON && t != GEOS_MULTIPOLYGON) return false;
    if (GEOSisValid_r(geos.handle(), g) != 1) return false;
  }
  return true;
}

}  // namespace

// True when every feature of the input is a non-empty, valid Polygon or
// MultiPolygon with coordinates in longitude/latitude range.
extern "C" bool is_valid(const char* szGeometry) {
  return guardFlag([&] { return validPolygonal(arg(szGeometry)); });
}

// The first input minus the second, as one feature with the first input's
// properties; a MultiPolygon result has its largest part first.
extern "C" const char* difference(const char* szGeometry1, const char* szGeometry2) {
  return guardText([&] { return overlay(arg(szGeometry1), arg(szGeometry2), minus); });
}

// The area common to both inputs, as one feature with the first input's properties.
extern "C" const char* intersection(const char* szGeometry1, const char* szGeometry2) {
  return guardText([&] {
    return overlay(arg(szGeometry1), arg(szGeometry2), [](const Geos& geos, const GEOSGeometry* a, const GEOSGeometry* b) {
      if (geos.isEmpty(b)) return geos.emptyPolygon();
      return geos.own(GEOSIntersection_r(geos.handle(), a, b));
    });
  });
}

namespace {
// Union of every polygon of the inputs; dTolerance is the precision grid in
// degrees to which vertices are snapped, so near-coincident edges join.
std::string mergeAll(const std::vector<std::string_view>& texts, double tolerance) {
  Geos geos;
  std::vector<Feature> all;
  for (auto t : texts) {
    auto fs = geos.readFeatures(t);
    for (auto& f : fs) all.push_back(std::move(f));
  }
  Geom u = geos.polygonalUnion(all);
  if (geos.isEmpty(u.get())) return {};
  if (std::isfinite(tolerance) && tolerance > 0) {
    u = geos.polygonal(geos.own(GEOSUnaryUnionPrec_r(geos.handle(), u.get(), tolerance)).get());
  }
  return collectionOf(geos, u.get(), singleProperties(all), singleId(all));
}
}  // namespace

// Union of both inputs as one feature (largest part first when they stay apart).
extern "C" const char* merge_polygon(const char* szPolygon1, const char* szPolygon2, double dTolerance) {
  return guardText([&] { return mergeAll({arg(szPolygon1), arg(szPolygon2)}, dTolerance); });
}

// Union of all polygons of one input (the map sends its outline and the sketch
// as one MultiPolygon) as one feature, largest part first.
extern "C" const char* merge_multi_polygon(const char* szPolygon1, double dTolerance) {
  return guardText([&] { return mergeAll({arg(szPolygon1)}, dTolerance); });
}

// The first polygon with the second cut out, always as a MultiPolygon (largest
// part first) carrying the first input's properties.
extern "C" const char* polygon_hole(const char* szPolygon1, const char* szPolygon2) {
  return guardText([&] { return overlay(arg(szPolygon1), arg(szPolygon2), minus, true); });
}

// Every feature of szBeHoled minus the union of szHoler, each keeping its
// properties; features cut away entirely are left out.
extern "C" const char* polygon_hole_with_attributes(const char* szBeHoled, const char* szHoler) {
  return guardText([&] {
    Geos geos;
    auto targets = geos.readFeatures(arg(szBeHoled));
    Geom holer = unionOfText(geos, arg(szHoler));
    return cutEach(geos, targets, holer.get());
  });
}

// Buffer of every feature by dDistance metres with square ends and mitred
// corners; a negative distance shrinks polygons.
extern "C" const char* buffer_square(const char* szGeometry, double dDistance) {
  return guardText([&] { return bufferFeatures(arg(szGeometry), dDistance, GEOSBUF_CAP_SQUARE, GEOSBUF_JOIN_MITRE, 8); });
}

// Buffer of every feature by dDistance metres with round ends and corners of
// nQuadSegs segments per quarter circle (1 to 1000).
extern "C" const char* buffer_round(const char* szGeometry, double dDistance, int32_t nQuadSegs) {
  return guardText([&] {
    requireQuadSegs(nQuadSegs);
    return bufferFeatures(arg(szGeometry), dDistance, GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND, nQuadSegs);
  });
}

// Cuts a corridor `width` metres wide with square ends along szLine through
// every polygon of szPolygon; each feature keeps its properties.
extern "C" const char* polygon_hole_line_square(const char* szPolygon, const char* szLine, int32_t width) {
  return guardText([&] {
    return holeAlongLine(arg(szPolygon), arg(szLine), width, GEOSBUF_CAP_SQUARE, GEOSBUF_JOIN_MITRE, 8);
  });
}

// As polygon_hole_line_square with round ends and corners of nQuadSegs
// segments per quarter circle.
extern "C" const char* polygon_hole_line_round(const char* szPolygon, const char* szLine, int32_t width,
                                               int32_t nQuadSegs) {
  return guardText([&] {
    requireQuadSegs(nQuadSegs);
    return holeAlongLine(arg(szPolygon), arg(szLine), width, GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND, nQuadSegs);
  });
}

// Splits the union of the polygons by the line(s) into pieces, one feature per
// piece, largest first, without properties.
extern "C" const char* line_split_polygon(const char* szSplitLine, const char* szMultiPolygon) {
  return guardText([&] { return splitFeatures(arg(szSplitLine), arg(szMultiPolygon), false); });
}

// Splits every polygon feature by the line(s); each piece keeps the
// properties of the feature it came from.
extern "C" const char* line_split_polygon_with_attributes(const char* szSplitLine, const char* szMultiPolygon) {
  return guardText([&] { return splitFeatures(arg(szSplitLine), arg(szMultiPolygon), true); });
}

// Removes from every polygon the holes of at most dTolerance square metres
// (a negative tolerance fills every hole); features keep their properties.
extern "C" const char* fill_hold_around(const char* szGeometry, double dTolerance) {
  return guardText([&] {
    if (std::isnan(dTolerance)) throw InvalidInput("孔洞面积上限不是数");
    Geos geos;
    ProjContext proj;
    auto h = geos.handle();
    auto features = geos.readFeatures(arg(szGeometry));
    FeatureCollectionWriter out(geos);
    for (const auto& f : features) {
      Geom p = geos.polygonal(f.geom.get());
      if (geos.isEmpty(p.get())) continue;
      std::vector<Geom> filledParts;
      for (auto& part : geos.partsLargestFirst(p.get())) {
        const GEOSGeometry* shell = GEOSGetExteriorRing_r(h, part.get());
        // The kept rings stay owned here until the new polygon takes them, so a
        // failed area computation on a later hole frees them.
        std::vector<Geom> kept;
        const int holes = GEOSGetNumInteriorRings_r(h, part.get());
        for (int i = 0; i < holes; ++i) {
          const GEOSGeometry* ring = GEOSGetInteriorRingN_r(h, part.get(), i);
          Geom asPolygon = geos.own(GEOSGeom_createPolygon_r(h, geos.clone(ring).release(), nullptr, 0));
          const double area = areaSquareMetres(proj, geos, asPolygon.get());
          if (dTolerance >= 0 && area > dTolerance) kept.push_back(geos.clone(ring));
        }
        Geom shellCopy = geos.clone(shell);
        std::vector<GEOSGeometry*> rings;
        rings.reserve(kept.size());
        for (auto& ring : kept) rings.push_back(ring.release());
        filledParts.push_back(geos.own(GEOSGeom_createPolygon_r(h, shellCopy.release(), rings.data(),
                                                                static_cast<unsigned>(rings.size()))));
      }
      // A part that sat in a filled hole of another now overlaps it.
      std::vector<const GEOSGeometry*> views;
      for (const auto& g : filledParts) views.push_back(g.get());
      Geom filled = geos.orderedPolygonal(views.size() == 1 ? views[0] : geos.unionOf(views).get());
      out.add(f.properties, f.id, filled.get());
    }
    return out.finish();
  });
}
