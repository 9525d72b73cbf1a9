// GEOS on GeoJSON texts: one GEOS context per call (the reentrant API), the
// features of an input with their properties, and FeatureCollection output.
#pragma once

#include <geos_c.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quarvo {

using nlohmann::json;

class Geos;

struct GeomDeleter {
  GEOSContextHandle_t handle = nullptr;
  void operator()(GEOSGeometry* g) const noexcept {
    if (g) GEOSGeom_destroy_r(handle, g);
  }
};
using Geom = std::unique_ptr<GEOSGeometry, GeomDeleter>;

// A feature as read from the caller: its geometry (null for a null geometry),
// its properties and id as given, and its geometry member as given so that
// unchanged features can be written back with exactly the same coordinates.
struct Feature {
  json properties;
  json id;
  json geometryJson;
  Geom geom;
};

class Geos {
 public:
  Geos();
  ~Geos();
  Geos(const Geos&) = delete;
  Geos& operator=(const Geos&) = delete;

  GEOSContextHandle_t handle() const { return handle_; }

  // Takes ownership of a GEOS result; a null result (GEOS failed) throws.
  Geom own(GEOSGeometry* g) const;
  Geom clone(const GEOSGeometry* g) const;

  // Reads a geometry, Feature, FeatureCollection or an array of them. Positions
  // must be finite longitude/latitude pairs; extra dimensions are dropped.
  std::vector<Feature> readFeatures(std::string_view text) const;
  Geom readGeometry(const json& geometry) const;
  std::string writeGeometry(const GEOSGeometry* g) const;

  // Polygonal view of a geometry: repaired when invalid, non-polygonal pieces
  // dropped. Never null; possibly empty.
  Geom polygonal(const GEOSGeometry* g) const;
  Geom unionOf(const std::vector<const GEOSGeometry*>& parts) const;
  // Union of the polygonal parts of all features (repaired).
  Geom polygonalUnion(const std::vector<Feature>& features) const;
  Geom emptyPolygon() const;
  // Polygons of a polygonal geometry, largest first.
  std::vector<Geom> partsLargestFirst(const GEOSGeometry* g) const;
  // Polygon when there is one part, else a MultiPolygon, parts largest first.
  Geom orderedPolygonal(const GEOSGeometry* g, bool forceMulti = false) const;
  double planarArea(const GEOSGeometry* g) const;
  bool isEmpty(const GEOSGeometry* g) const;

 private:
  GEOSContextHandle_t handle_;
  GEOSGeoJSONReader* reader_;
  GEOSGeoJSONWriter* writer_;
};

// Builds a FeatureCollection text feature by feature.
class FeatureCollectionWriter {
 public:
  void add(const json& properties, const json& id, const std::string& geometryText);
  void add(const json& properties, const std::string& geometryText) { add(properties, json(), geometryText); }
  size_t size() const { return count_; }
  // "" when no feature was added: an empty result is reported as "".
  std::string finish();

 private:
  std::string text_;
  size_t count_ = 0;
};

std::string dumpJson(const json& value);
// Properties of the one input feature, or {} when there are several or none.
json singleProperties(const std::vector<Feature>& features);
json singleId(const std::vector<Feature>& features);

}  // namespace quarvo
