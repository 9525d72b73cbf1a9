/*
 * Computes metric areas and moves geometry between degrees and metres by handing each vertex to
 * PROJ from a GEOS callback. A process-wide folder list, guarded by one mutex, feeds both GDAL and
 * each new PROJ context, so a folder must be added before the context that needs it is built. A
 * projection is created inside a context and must be destroyed before it.
 */
#include "metric.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include <ogr_srs_api.h>

#include "boundary.h"
#include "files.h"
#include "quarvo.h"

namespace quarvo {
namespace {

std::mutex pathsMutex;
std::vector<std::string>& addedPaths() {
  static std::vector<std::string> paths;
  return paths;
}

struct TransformState {
  PJ* pj;
  PJ_DIRECTION dir;
};

// Called by GEOS for each vertex; returning 0 aborts the whole transformation. PROJ reports a
// failed point as infinity, so the finite check keeps such values out of the result.
int transformPoint(double* x, double* y, void* userdata) {
  auto* st = static_cast<TransformState*>(userdata);
  PJ_COORD c = proj_coord(*x, *y, 0, 0);
  c = proj_trans(st->pj, st->dir, c);
  if (!std::isfinite(c.xy.x) || !std::isfinite(c.xy.y)) return 0;
  *x = c.xy.x;
  *y = c.xy.y;
  return 1;
}

// Our folders first, then PROJ's own default folders, so proj.db is still found.
std::vector<std::string> withDefaultPaths(std::vector<std::string> paths) {
  const char* defaults = proj_info().searchpath;
  const std::string rest = defaults ? defaults : "";
  size_t start = 0;
  // Splits at colons and skips empty entries: "/a::/b" yields "/a" and then "/b".
  while (start < rest.size()) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) paths.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// The pointers borrow from the strings, so the source vector must outlive the list and stay
// unmodified.
std::vector<const char*> pointers(const std::vector<std::string>& paths) {
  std::vector<const char*> list;
  for (const auto& p : paths) list.push_back(p.c_str());
  return list;
}

}  // namespace

std::vector<std::string> projSearchPaths() {
  std::lock_guard lock(pathsMutex);
  // Returns a copy made under the lock, so callers can walk it while another thread adds a folder.
  return addedPaths();
}

void addProjSearchPath(const std::string& path) {
  requireFolder(path);
  // Held until GDAL has been told, so that two concurrent additions cannot leave it with the
  // older, shorter list.
  std::lock_guard lock(pathsMutex);
  auto& paths = addedPaths();
  if (std::find(paths.begin(), paths.end(), path) != paths.end()) return;
  paths.push_back(path);
  // GDAL keeps its own list for the PROJ contexts it makes.
  const auto all = withDefaultPaths(paths);
  auto list = pointers(all);
  // GDAL finds the end of the list by this null, whereas PROJ takes a count.
  list.push_back(nullptr);
  OSRSetPROJSearchPaths(list.data());
}

ProjContext::ProjContext() : ctx_(proj_context_create()) {
  if (!ctx_) throw std::runtime_error("PROJ context");
  proj_log_level(ctx_, PJ_LOG_NONE);
  const auto paths = projSearchPaths();
  if (!paths.empty()) {
    const auto all = withDefaultPaths(paths);
    const auto list = pointers(all);
    proj_context_set_search_paths(ctx_, static_cast<int>(list.size()), list.data());
  }
}

ProjContext::~ProjContext() { proj_context_destroy(ctx_); }

LocalProjection::LocalProjection(const ProjContext& ctx, double lon0, double lat0, Kind kind) {
  if (!std::isfinite(lon0) || !std::isfinite(lat0)) throw std::runtime_error("projection centre");
  lat0 = std::clamp(lat0, -90.0, 90.0);
  lon0 = std::clamp(lon0, -180.0, 180.0);
  char def[256];
  // PROJ's projections expect radians, hence the unit step first; run in reverse, the same
  // pipeline ends in degrees. Area at 116.2, 39.9 gives "+proj=laea +lat_0=39.9000000000
  // +lon_0=116.2000000000".
  std::snprintf(def, sizeof def,
                "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                "+step +proj=%s +lat_0=%.10f +lon_0=%.10f +ellps=WGS84",
                kind == Kind::Area ? "laea" : "aeqd", lat0, lon0);
  pj_ = proj_create(ctx.get(), def);
  if (!pj_) throw std::runtime_error("local projection");
}

LocalProjection::LocalProjection(const ProjContext& ctx, const Geos& geos, const GEOSGeometry* around,
                                 Kind kind) {
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  if (!around || GEOSisEmpty_r(geos.handle(), around) ||
      GEOSGeom_getXMin_r(geos.handle(), around, &minx) != 1 || GEOSGeom_getYMin_r(geos.handle(), around, &miny) != 1 ||
      GEOSGeom_getXMax_r(geos.handle(), around, &maxx) != 1 || GEOSGeom_getYMax_r(geos.handle(), around, &maxy) != 1)
    throw std::runtime_error("no extent");
  // An envelope from 116.0 to 116.4 degrees is centred on longitude 116.2.
  LocalProjection tmp(ctx, (minx + maxx) / 2, (miny + maxy) / 2, kind);
  pj_ = tmp.pj_;
  // Ownership has moved to this object; without the reset, the temporary's destructor would
  // destroy the projection still in use.
  tmp.pj_ = nullptr;
}

LocalProjection::~LocalProjection() {
  if (pj_) proj_destroy(pj_);
}

Geom LocalProjection::transform(const Geos& geos, const GEOSGeometry* g, PJ_DIRECTION dir) const {
  TransformState st{pj_, dir};
  return geos.own(GEOSGeom_transformXY_r(geos.handle(), g, transformPoint, &st));
}

Geom LocalProjection::toMetres(const Geos& geos, const GEOSGeometry* g) const { return transform(geos, g, PJ_FWD); }
Geom LocalProjection::toDegrees(const Geos& geos, const GEOSGeometry* g) const { return transform(geos, g, PJ_INV); }

double areaSquareMetres(const ProjContext& ctx, const Geos& geos, const GEOSGeometry* g) {
  // An empty geometry has no extent to centre on, and the constructor below would throw.
  if (geos.isEmpty(g)) return 0;
  LocalProjection laea(ctx, geos, g, LocalProjection::Kind::Area);
  Geom m = laea.toMetres(geos, g);
  return geos.planarArea(m.get());
}

}  // namespace quarvo

// Adds a folder to the places PROJ searches for its database and grids, for
// every later call in this process; adding the same folder again changes nothing.
extern "C" void add_proj_search_path(const char* szPath) {
  quarvo::guardVoid([&] { quarvo::addProjSearchPath(std::string(quarvo::arg(szPath))); });
}
