/*
 * Shared helpers for the tests: they build GeoJSON, measure it, write a small shapefile and run
 * servers on loopback. The builders nest, ring inside rect inside feature inside collection, and
 * parse brings the library's text back into the same json form. Areas are planar, in square
 * degrees, until areaSquareMetres scales them. Setup that fails throws std::runtime_error, while
 * TempDir and StoreServer tie a folder and a child process to the lifetime of an object.
 */
#include "support.h"

#include "quarvo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace quarvo_test {

// Copies the message into a string, so the pair stays valid whatever the library does next. The
// code starts at -1, which shows up if last_error does not set it.
std::pair<int32_t, std::string> lastError() {
  int32_t code = -1;
  const char* message = last_error(&code);
  return {code, message};
}

// Counter-clockwise from (x0, y0), with the first corner repeated at the end as GeoJSON requires.
json ring(double x0, double y0, double x1, double y1) {
  return json::array({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
}

json rect(double x0, double y0, double x1, double y1) {
  // json::array adds the outer level: a polygon's coordinates are a list of rings, even when there
  // is only one.
  return {{"type", "Polygon"}, {"coordinates", json::array({ring(x0, y0, x1, y1)})}};
}

json feature(const json& geometry, const json& properties) {
  return {{"type", "Feature"}, {"properties", properties}, {"geometry", geometry}};
}

json collection(const std::vector<json>& features) {
  return {{"type", "FeatureCollection"}, {"features", features}};
}

// The library reports a refusal as an empty string, which becomes a null json here. Other text
// that is not JSON throws.
json parse(const char* text) {
  if (!text || !*text) return nullptr;
  return json::parse(text);
}

namespace {
double ringArea(const json& r) {
  // Relative to the first vertex: products of raw longitudes lose the digits
  // that small parcels live in.
  double s = 0;
  if (r.empty()) return 0;
  const double ox = r[0][0].get<double>(), oy = r[0][1].get<double>();
  // Shoelace sum. The ring is closed, so stopping one short of the end covers each edge. For (0,0)
  // (2,0) (2,1) (0,1) (0,0) the terms are 0, 2, 2 and 0, and half their sum is 2. fabs at the end
  // makes the direction irrelevant.
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    const double x0 = r[i][0].get<double>() - ox, y0 = r[i][1].get<double>() - oy;
    const double x1 = r[i + 1][0].get<double>() - ox, y1 = r[i + 1][1].get<double>() - oy;
    s += x0 * y1 - x1 * y0;
  }
  return std::fabs(s) / 2;
}
// The first ring is the outline and adds its area; the others are holes and subtract theirs.
double polygonArea(const json& rings) {
  double a = 0;
  for (size_t i = 0; i < rings.size(); ++i) a += (i == 0 ? 1 : -1) * ringArea(rings[i]);
  return a;
}
}  // namespace

// Null and types other than Polygon and MultiPolygon count as 0.
double area(const json& g) {
  if (g.is_null()) return 0;
  if (g["type"] == "Polygon") return polygonArea(g["coordinates"]);
  double a = 0;
  if (g["type"] == "MultiPolygon")
    for (const auto& p : g["coordinates"]) a += polygonArea(p);
  return a;
}

// Series for the length of a degree on the earth's ellipsoid. At 30 degrees the second term
// vanishes, leaving 111412.84 * cos(30°), about 96,486 m.
double metresPerDegreeLongitude(double latitude) {
  const double p = latitude * M_PI / 180;
  return 111412.84 * std::cos(p) - 93.5 * std::cos(3 * p);
}

// At 30 degrees this is 111132.954 - 279.911 - 0.588, about 110,852 m.
double metresPerDegreeLatitude(double latitude) {
  const double p = latitude * M_PI / 180;
  return 111132.954 - 559.822 * std::cos(2 * p) + 1.175 * std::cos(4 * p);
}

// Scales the whole shape by the degree lengths at its first vertex, so it suits small shapes. The
// geometry must be a Polygon or MultiPolygon with at least one vertex, as the indexing does not
// check.
double areaSquareMetres(const json& g) {
  const json& first = g["type"] == "Polygon" ? g["coordinates"][0][0] : g["coordinates"][0][0][0];
  const double lat = first[1].get<double>();
  return area(g) * metresPerDegreeLongitude(lat) * metresPerDegreeLatitude(lat);
}

int polygonCount(const json& g) {
  if (g.is_null()) return 0;
  if (g["type"] == "Polygon") return 1;
  if (g["type"] == "MultiPolygon") return static_cast<int>(g["coordinates"].size());
  return 0;
}

void writeSquareShapefile(const std::filesystem::path& path) {
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (!ds) throw std::runtime_error("cannot write " + path.string());
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 4527);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "p", srs, wkbPolygon, nullptr);
  OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
  OGRGeometryH poly = OGR_G_CreateGeometry(wkbPolygon), ring = OGR_G_CreateGeometry(wkbLinearRing);
  // Three corners and the closing point: a right triangle with legs of 1,000 m, 500,000 square
  // metres in the projection, starting on the central meridian of EPSG:4527.
  for (auto [x, y] : {std::pair{39500000.0, 3300000.0}, {39501000.0, 3300000.0}, {39501000.0, 3301000.0},
                      {39500000.0, 3300000.0}})
    OGR_G_AddPoint_2D(ring, x, y);
  OGR_G_AddGeometryDirectly(poly, ring);
  OGR_F_SetGeometryDirectly(f, poly);
  // The result is kept and tested only after the handles are released, so a failed write does not
  // leak them.
  const OGRErr written = OGR_L_CreateFeature(layer, f);
  OGR_F_Destroy(f);
  GDALClose(ds);
  OSRDestroySpatialReference(srs);
  if (written != OGRERR_NONE) throw std::runtime_error("cannot write " + path.string());
}

// The port stays 0 in addr, so the system picks a free one and getsockname reads it back.
// SOCK_CLOEXEC keeps the socket out of spawned processes. The caller has to close the returned
// descriptor.
int listenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("loopback listener");
  port = ntohs(addr.sin_port);
  return fd;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quarvo-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer, and
  // path is set from the result.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload ignores a failed removal; an exception leaving a destructor would end
  // the test program.
  std::filesystem::remove_all(path, ec);
}

// Starts the store under Node with its standard output on a pipe and blocks until it prints its
// port. Port 0 lets it choose a free one.
StoreServer::StoreServer(const std::string& bucket, const std::string& access, const std::string& secret,
                         const std::filesystem::path& data) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string dataDir = data.string();
  std::vector<std::string> args = {QUARVO_NODE, QUARVO_STORE_SERVER, "--port", "0", "--data", dataDir, "--bucket",
                                   bucket, "--region", "test-region", "--access-key", access, "--secret-key", secret};
  // argv points into the strings of args, so args must be complete before this and outlive the
  // spawn call. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, QUARVO_NODE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up its write end so that fgets sees end of file if the child exits early;
  // otherwise it would wait forever.
  close(out[1]);
  if (rc != 0) throw std::runtime_error("spawn node");
  FILE* in = fdopen(out[0], "r");
  char line[256];
  while (in && std::fgets(line, sizeof line, in)) {
    if (std::sscanf(line, "listening on %d", &port_) == 1) break;
  }
  // The server keeps writing nothing more; closing our end is harmless.
  if (in) std::fclose(in);
  // The destructor does not run for an object whose constructor throws, so the child is stopped
  // and reaped here.
  if (port_ == 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("object store did not start");
  }
}

StoreServer::~StoreServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting reaps the child and makes sure it has ended before its owner goes on to delete the
    // data folder.
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace quarvo_test
