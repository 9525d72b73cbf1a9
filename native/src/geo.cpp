#include "geo.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "boundary.h"

namespace quarvo {
namespace {

void quiet(const char*, void*) {}

// Range and finiteness are checked here rather than left to GEOS: non-finite
// or absurd coordinates make overlay code loop or assert.
void normalisePosition(json& pos) {
  if (!pos.is_array() || pos.size() < 2 || !pos[0].is_number() || !pos[1].is_number())
    throw InvalidInput("position");
  const double x = pos[0].get<double>();
  const double y = pos[1].get<double>();
  if (!std::isfinite(x) || !std::isfinite(y) || x < -180.0 || x > 180.0 || y < -90.0 || y > 90.0)
    throw InvalidInput("coordinate out of range");
  if (pos.size() > 2) pos.erase(pos.begin() + 2, pos.end());
}

void normalisePositions(json& coords, int depth) {
  if (!coords.is_array()) throw InvalidInput("coordinates");
  if (depth == 0) {
    normalisePosition(coords);
    return;
  }
  for (auto& c : coords) normalisePositions(c, depth - 1);
}

void normaliseGeometry(json& g, int nesting = 0) {
  if (!g.is_object() || nesting > 8) throw InvalidInput("geometry");
  const auto type = g.find("type");
  if (type == g.end() || !type->is_string()) throw InvalidInput("geometry type");
  const std::string& t = type->get_ref<const std::string&>();
  if (t == "GeometryCollection") {
    auto members = g.find("geometries");
    if (members == g.end() || !members->is_array()) throw InvalidInput("geometries");
    for (auto& m : *members) normaliseGeometry(m, nesting + 1);
    return;
  }
  static const std::pair<const char*, int> depths[] = {{"Point", 0},           {"MultiPoint", 1},
                                                       {"LineString", 1},      {"MultiLineString", 2},
                                                       {"Polygon", 2},         {"MultiPolygon", 3}};
  for (const auto& [name, depth] : depths) {
    if (t == name) {
      auto coords = g.find("coordinates");
      if (coords == g.end()) throw InvalidInput("coordinates");
      normalisePositions(*coords, depth);
      return;
    }
  }
  throw InvalidInput("unknown geometry type");
}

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

std::string dumpJson(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

Geos::Geos() : handle_(GEOS_init_r()), reader_(nullptr), writer_(nullptr) {
  if (!handle_) throw std::runtime_error("GEOS");
  GEOSContext_setNoticeMessageHandler_r(handle_, quiet, nullptr);
  GEOSContext_setErrorMessageHandler_r(handle_, quiet, nullptr);
  reader_ = GEOSGeoJSONReader_create_r(handle_);
  writer_ = GEOSGeoJSONWriter_create_r(handle_);
  if (!reader_ || !writer_) {
    if (reader_) GEOSGeoJSONReader_destroy_r(handle_, reader_);
    if (writer_) GEOSGeoJSONWriter_destroy_r(handle_, writer_);
    GEOS_finish_r(handle_);
    throw std::runtime_error("GEOS GeoJSON");
  }
}

Geos::~Geos() {
  GEOSGeoJSONReader_destroy_r(handle_, reader_);
  GEOSGeoJSONWriter_destroy_r(handle_, writer_);
  GEOS_finish_r(handle_);
}

Geom Geos::own(GEOSGeometry* g) const {
  if (!g) throw std::runtime_error("GEOS operation failed");
  return Geom(g, GeomDeleter{handle_});
}

Geom Geos::clone(const GEOSGeometry* g) const { return own(GEOSGeom_clone_r(handle_, g)); }

Geom Geos::readGeometry(const json& geometry) const {
  json copy = geometry;
  normaliseGeometry(copy);
  const std::string text = copy.dump();
  return own(GEOSGeoJSONReader_readGeometry_r(handle_, reader_, text.c_str()));
}

std::vector<Feature> Geos::readFeatures(std::string_view text) const {
  std::vector<Feature> features;
  std::function<void(json&, int)> take = [&](json& node, int nesting) {
    if (nesting > 4) throw InvalidInput("nesting");
    if (node.is_array()) {
      for (auto& item : node) take(item, nesting + 1);
      return;
    }
    if (!node.is_object()) throw InvalidInput("not GeoJSON");
    const auto type = node.find("type");
    if (type == node.end() || !type->is_string()) throw InvalidInput("no type");
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "FeatureCollection") {
      auto list = node.find("features");
      if (list == node.end() || !list->is_array()) throw InvalidInput("features");
      for (auto& f : *list) {
        if (!f.is_object() || f.value("type", "") != "Feature") throw InvalidInput("feature");
        take(f, nesting + 1);
      }
    } else if (t == "Feature") {
      Feature f;
      if (auto p = node.find("properties"); p != node.end()) f.properties = std::move(*p);
      if (auto id = node.find("id"); id != node.end()) f.id = std::move(*id);
      auto g = node.find("geometry");
      if (g != node.end() && !g->is_null()) {
        normaliseGeometry(*g);
        f.geom = own(GEOSGeoJSONReader_readGeometry_r(handle_, reader_, g->dump().c_str()));
        f.geometryJson = std::move(*g);
      }
      features.push_back(std::move(f));
    } else {
      Feature f;
      normaliseGeometry(node);
      f.geom = own(GEOSGeoJSONReader_readGeometry_r(handle_, reader_, node.dump().c_str()));
      f.geometryJson = std::move(node);
      features.push_back(std::move(f));
    }
  };
  json doc = json::parse(text.begin(), text.end());
  take(doc, 0);
  return features;
}

std::string Geos::writeGeometry(const GEOSGeometry* g) const {
  char* text = GEOSGeoJSONWriter_writeGeometry_r(handle_, writer_, g, -1);
  if (!text) throw std::runtime_error("GeoJSON writer");
  std::string out(text);
  GEOSFree_r(handle_, text);
  return out;
}

bool Geos::isEmpty(const GEOSGeometry* g) const { return !g || GEOSisEmpty_r(handle_, g) == 1; }

Geom Geos::emptyPolygon() const { return own(GEOSGeom_createEmptyPolygon_r(handle_)); }

Geom Geos::polygonal(const GEOSGeometry* g) const {
  if (!g) return emptyPolygon();
  Geom repaired;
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

Geom Geos::unionOf(const std::vector<const GEOSGeometry*>& parts) const {
  if (parts.empty()) return emptyPolygon();
  std::vector<GEOSGeometry*> clones;
  clones.reserve(parts.size());
  try {
    for (const auto* p : parts) clones.push_back(clone(p).release());
  } catch (...) {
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
  if (views.size() == 1) return clone(views[0]);
  return polygonal(unionOf(views).get());
}

double Geos::planarArea(const GEOSGeometry* g) const {
  double area = 0;
  if (!g || GEOSArea_r(handle_, g, &area) != 1) return 0;
  return area;
}

std::vector<Geom> Geos::partsLargestFirst(const GEOSGeometry* g) const {
  std::vector<const GEOSGeometry*> polys;
  if (g) collectPolygons(handle_, g, polys);
  std::vector<std::pair<double, Geom>> sized;
  for (const auto* p : polys) sized.emplace_back(planarArea(p), clone(p));
  std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Geom> out;
  for (auto& s : sized) out.push_back(std::move(s.second));
  return out;
}

Geom Geos::orderedPolygonal(const GEOSGeometry* g, bool forceMulti) const {
  std::vector<Geom> parts = partsLargestFirst(g);
  if (parts.empty()) return emptyPolygon();
  if (parts.size() == 1 && !forceMulti) return std::move(parts[0]);
  std::vector<GEOSGeometry*> raw;
  for (auto& p : parts) raw.push_back(p.release());
  return own(GEOSGeom_createCollection_r(handle_, GEOS_MULTIPOLYGON, raw.data(), static_cast<unsigned>(raw.size())));
}

void FeatureCollectionWriter::add(const json& properties, const json& id, const std::string& geometryText) {
  text_ += count_ == 0 ? "{\"type\":\"FeatureCollection\",\"features\":[" : ",";
  text_ += "{\"type\":\"Feature\"";
  if (!id.is_null()) {
    text_ += ",\"id\":";
    text_ += dumpJson(id);
  }
  text_ += ",\"properties\":";
  text_ += properties.is_object() ? dumpJson(properties) : std::string("{}");
  text_ += ",\"geometry\":";
  text_ += geometryText.empty() ? std::string("null") : geometryText;
  text_ += "}";
  ++count_;
}

std::string FeatureCollectionWriter::finish() {
  if (count_ == 0) return {};
  text_ += "]}";
  return std::move(text_);
}

json singleProperties(const std::vector<Feature>& features) {
  if (features.size() == 1 && features[0].properties.is_object()) return features[0].properties;
  return json::object();
}

json singleId(const std::vector<Feature>& features) {
  return features.size() == 1 ? features[0].id : json();
}

}  // namespace quarvo
