/*
 * Wraps one GEOS context and the polygon work done in it, and assembles FeatureCollection texts.
 * Raw results from GEOS pass through `own`, which turns a null into a GeometryFailure with the
 * message `keepMessage` stored, and otherwise ties the geometry to the context. Polygon results
 * are built by collecting the non-empty polygons of an input, repairing them where invalid and
 * uniting them. Geometries must be destroyed before the Geos object they came from, because their
 * deleter uses its handle.
 */
#include "geo.h"

#include <algorithm>
#include <cmath>

#include "boundary.h"

namespace quarvo {
namespace {

void quiet(const char*, void*) {}

// Gathers pointers to the non-empty polygons at any depth, dropping points and lines. The pointers
// are borrowed from `g` and are valid only while it lives.
void collectPolygons(GEOSContextHandle_t h, const GEOSGeometry* g, std::vector<const GEOSGeometry*>& out) {
  const int type = GEOSGeomTypeId_r(h, g);
  if (type == GEOS_POLYGON) {
    if (!GEOSisEmpty_r(h, g)) out.push_back(g);
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    const int n = GEOSGetNumGeometries_r(h, g);
    for (int i = 0; i < n; ++i) collectPolygons(h, GEOSGetGeometryN_r(h, g, i), out);
  }
}

}  // namespace

Geos::Geos() : handle_(GEOS_init_r()) {
  if (!handle_) throw std::runtime_error("GEOS");
  GEOSContext_setNoticeMessageHandler_r(handle_, quiet, nullptr);
  // GEOS keeps `this` as the handler's user data, so the object must stay at its address; the
  // deleted copy operations see to that.
  GEOSContext_setErrorMessageHandler_r(handle_, keepMessage, this);
}

// Called by GEOS from inside its C API: nothing may leave it.
void Geos::keepMessage(const char* message, void* self) {
  try {
    std::string& kept = static_cast<Geos*>(self)->message_;
    kept = message ? message : "";
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == ' ')) kept.pop_back();
  } catch (...) {
  }
}

Geos::~Geos() { GEOS_finish_r(handle_); }

Geom Geos::own(GEOSGeometry* g) const {
  if (!g) throw GeometryFailure(message_.empty() ? "图形无法处理" : "图形无法处理：" + message_);
  return Geom(g, GeomDeleter{handle_});
}

Geom Geos::clone(const GEOSGeometry* g) const { return own(GEOSGeom_clone_r(handle_, g)); }

bool Geos::isEmpty(const GEOSGeometry* g) const { return !g || GEOSisEmpty_r(handle_, g) == 1; }

Geom Geos::emptyPolygon() const { return own(GEOSGeom_createEmptyPolygon_r(handle_)); }

Geom Geos::polygonal(const GEOSGeometry* g) const {
  if (!g) return emptyPolygon();
  // Declared out here because `polys` points into the repaired geometry until the result is built.
  Geom repaired;
  // GEOS answers 0 for invalid and 2 when the check itself failed; both go to the repair.
  if (GEOSisValid_r(handle_, g) != 1) {
    repaired = own(GEOSMakeValid_r(handle_, g));
    g = repaired.get();
  }
  std::vector<const GEOSGeometry*> polys;
  collectPolygons(handle_, g, polys);
  if (polys.empty()) return emptyPolygon();
  if (polys.size() == 1) return clone(polys[0]);
  // Pieces of one valid geometry may still touch along edges once lines and
  // points are dropped; a union makes the result a valid MultiPolygon.
  return unionOf(polys);
}

// Works on clones because the collection takes ownership of its members, while `parts` belongs to
// the caller. No parts give an empty polygon.
Geom Geos::unionOf(const std::vector<const GEOSGeometry*>& parts) const {
  if (parts.empty()) return emptyPolygon();
  std::vector<GEOSGeometry*> clones;
  clones.reserve(parts.size());
  try {
    for (const auto* p : parts) clones.push_back(clone(p).release());
  } catch (...) {
    // The clones were released from their smart pointers, so a clone that fails midway must free
    // the earlier ones by hand.
    for (auto* c : clones) GEOSGeom_destroy_r(handle_, c);
    throw;
  }
  Geom collection = own(GEOSGeom_createCollection_r(handle_, GEOS_GEOMETRYCOLLECTION, clones.data(),
                                                    static_cast<unsigned>(clones.size())));
  return own(GEOSUnaryUnion_r(handle_, collection.get()));
}

Geom Geos::polygonalUnion(const std::vector<Feature>& features) const {
  // Each polygon is repaired on its own before the union: repairing a
  // MultiPolygon whose parts overlap keeps only the area covered an odd number
  // of times, which would cut the shared area out of the union.
  std::vector<Geom> parts;
  for (const auto& f : features) {
    std::vector<const GEOSGeometry*> raw;
    if (f.geom) collectPolygons(handle_, f.geom.get(), raw);
    for (const auto* poly : raw) {
      Geom p = polygonal(poly);
      if (!isEmpty(p.get())) parts.push_back(std::move(p));
    }
  }
  std::vector<const GEOSGeometry*> views;
  for (const auto& p : parts) views.push_back(p.get());
  // A single part is already repaired and needs no union. With no parts `unionOf` answers an empty
  // polygon, which `polygonal` passes on as empty.
  if (views.size() == 1) return clone(views[0]);
  return polygonal(unionOf(views).get());
}

// The area is in squared coordinate units, so square degrees for longitude/latitude. A null
// geometry or a failed computation counts as 0.
double Geos::planarArea(const GEOSGeometry* g) const {
  double area = 0;
  if (!g || GEOSArea_r(handle_, g, &area) != 1) return 0;
  return area;
}

std::vector<Geom> Geos::partsLargestFirst(const GEOSGeometry* g) const {
  std::vector<const GEOSGeometry*> polys;
  if (g) collectPolygons(handle_, g, polys);
  std::vector<std::pair<double, Geom>> sized;
  // The area is computed once per part here, not at each comparison of the sort. Parts of equal
  // area keep their input order, as the sort is stable.
  for (const auto* p : polys) sized.emplace_back(planarArea(p), clone(p));
  std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Geom> out;
  for (auto& s : sized) out.push_back(std::move(s.second));
  return out;
}

Geom Geos::orderedPolygonal(const GEOSGeometry* g, bool forceMulti) const {
  std::vector<Geom> parts = partsLargestFirst(g);
  if (parts.empty()) return emptyPolygon();
  // The explicit move is needed: an element of a vector is not moved by a plain return, and a Geom
  // cannot be copied.
  if (parts.size() == 1 && !forceMulti) return std::move(parts[0]);
  std::vector<GEOSGeometry*> raw;
  for (auto& p : parts) raw.push_back(p.release());
  return own(GEOSGeom_createCollection_r(handle_, GEOS_MULTIPOLYGON, raw.data(), static_cast<unsigned>(raw.size())));
}

void FeatureCollectionWriter::add(std::string_view properties, std::string_view id, const GEOSGeometry* g) {
  // The first feature opens the collection and later ones start with a comma; `finish` closes it.
  text_ += count_ == 0 ? "{\"type\":\"FeatureCollection\",\"features\":[" : ",";
  text_ += "{\"type\":\"Feature\"";
  // `id` is JSON text, so a string id arrives with its quotes and is appended as it is.
  if (!id.empty() && id != "null") {
    text_ += ",\"id\":";
    text_ += id;
  }
  text_ += ",\"properties\":";
  // Looks at the first character only, so an object text must come without leading blanks, as the
  // reader's compact texts do.
  text_ += !properties.empty() && properties.front() == '{' ? properties : std::string_view("{}");
  text_ += ",\"geometry\":";
  if (g) {
    geos_.writeGeometry(g, text_);
  } else {
    text_ += "null";
  }
  text_ += "}";
  ++count_;
}

std::string FeatureCollectionWriter::finish() {
  if (count_ == 0) return {};
  text_ += "]}";
  // Moves the text out while `count_` stays, so the writer is spent after this call.
  return std::move(text_);
}

// The view points into `features`, which must outlive it.
std::string_view singleProperties(const std::vector<Feature>& features) {
  return features.size() == 1 ? std::string_view(features[0].properties) : std::string_view();
}

std::string_view singleId(const std::vector<Feature>& features) {
  return features.size() == 1 ? std::string_view(features[0].id) : std::string_view();
}

}  // namespace quarvo
