// GEOS on GeoJSON texts: one GEOS context per call (the reentrant API), the
// features of an input with their properties, and FeatureCollection output.
#pragma once

#include <geos_c.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarvo {

class Geos;

struct GeomDeleter {
  GEOSContextHandle_t handle = nullptr;
  void operator()(GEOSGeometry* g) const noexcept {
    if (g) GEOSGeom_destroy_r(handle, g);
  }
};
using Geom = std::unique_ptr<GEOSGeometry, GeomDeleter>;

// A feature as read from the caller: its geometry (null for a null geometry),
// and its properties and id as compact JSON texts, "" when absent. The texts
// are passed on as they came, never rebuilt, so their depth costs no stack.
struct Feature {
  std::string properties;
  std::string id;
  Geom geom;
};

class Geos {
 public:
  Geos();
  ~Geos();
  Geos(const Geos&) = delete;
  Geos& operator=(const Geos&) = delete;

  GEOSContextHandle_t handle() const { return handle_; }

  // Takes ownership of a GEOS result; a null result (GEOS failed) throws a
  // GeometryFailure carrying GEOS's own message.
  Geom own(GEOSGeometry* g) const;
  Geom clone(const GEOSGeometry* g) const;

  // Reads a geometry, Feature, FeatureCollection or an array of them in one
  // pass straight into GEOS. Positions must be finite longitude/latitude
  // pairs; extra dimensions are dropped. Deeply nested JSON is refused. A
  // text that is none of these throws InvalidInput saying what is wrong.
  std::vector<Feature> readFeatures(std::string_view text) const;
  std::string writeGeometry(const GEOSGeometry* g) const;
  void writeGeometry(const GEOSGeometry* g, std::string& out) const;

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
  static void keepMessage(const char* message, void* self);

  GEOSContextHandle_t handle_;
  // GEOS's last error message in this context, for the failure it leads to.
  std::string message_;
};

// Builds a FeatureCollection text feature by feature. Properties and id are
// JSON texts; properties that are not an object are written as {}, an empty
// or null id is left out, and a null geometry is written for a null `g`.
class FeatureCollectionWriter {
 public:
  explicit FeatureCollectionWriter(const Geos& geos) : geos_(geos) {}
  void add(std::string_view properties, std::string_view id, const GEOSGeometry* g);
  void add(std::string_view properties, const GEOSGeometry* g) { add(properties, {}, g); }
  size_t size() const { return count_; }
  // "" when no feature was added: an empty result is reported as "".
  std::string finish();

 private:
  const Geos& geos_;
  std::string text_;
  size_t count_ = 0;
};

// JSON number text of a double: shortest form that reads back the same value,
// null when not finite.
void appendNumber(std::string& out, double v);
// The raw text of the member `key` of a JSON object text, "" when absent.
std::string memberText(std::string_view objectText, std::string_view key);
// Properties of the one input feature, or "" when there are several or none.
std::string_view singleProperties(const std::vector<Feature>& features);
std::string_view singleId(const std::vector<Feature>& features);

}  // namespace quarvo
