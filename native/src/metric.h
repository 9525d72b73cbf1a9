// Metric work on longitude/latitude geometry: a local projection made with
// PROJ around the geometry, the operation in metres, and the way back.
#pragma once

#include <proj.h>

#include <string>
#include <vector>

#include "geo.h"

namespace quarvo {

// A PROJ context for this call, carrying the folders added through
// add_proj_search_path. PROJ contexts must not be shared between threads.
class ProjContext {
 public:
  ProjContext();
  ~ProjContext();
  ProjContext(const ProjContext&) = delete;
  ProjContext& operator=(const ProjContext&) = delete;
  PJ_CONTEXT* get() const { return ctx_; }

 private:
  PJ_CONTEXT* ctx_;
};

void addProjSearchPath(const std::string& path);
std::vector<std::string> projSearchPaths();

// Projection centred on a point: azimuthal equidistant for distances (buffers)
// or Lambert azimuthal equal-area for areas. Coordinates in degrees.
class LocalProjection {
 public:
  enum class Kind { Distance, Area };
  LocalProjection(const ProjContext& ctx, double lon0, double lat0, Kind kind);
  // Centred on the middle of the geometry's envelope.
  LocalProjection(const ProjContext& ctx, const Geos& geos, const GEOSGeometry* around, Kind kind);
  ~LocalProjection();
  LocalProjection(const LocalProjection&) = delete;
  LocalProjection& operator=(const LocalProjection&) = delete;

  Geom toMetres(const Geos& geos, const GEOSGeometry* g) const;
  Geom toDegrees(const Geos& geos, const GEOSGeometry* g) const;

 private:
  Geom transform(const Geos& geos, const GEOSGeometry* g, PJ_DIRECTION dir) const;
  PJ* pj_ = nullptr;
};

// Area in square metres of a longitude/latitude geometry.
double areaSquareMetres(const ProjContext& ctx, const Geos& geos, const GEOSGeometry* g);

}  // namespace quarvo
