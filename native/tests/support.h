// Helpers shared by the library's tests: GeoJSON fixtures, areas, temporary
// folders and the object-store stand-in process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <utility>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quarvo_test {

using nlohmann::json;

json ring(double x0, double y0, double x1, double y1);
json rect(double x0, double y0, double x1, double y1);  // Polygon
json feature(const json& geometry, const json& properties = json::object());
json collection(const std::vector<json>& features);

// Parses a result; an empty text gives null.
json parse(const char* text);
// Planar area, in square degrees, of a Polygon or MultiPolygon (holes subtracted).
double area(const json& geometry);
// Approximate area in square metres of a small geometry near its latitude.
double areaSquareMetres(const json& geometry);
double metresPerDegreeLongitude(double latitude);
double metresPerDegreeLatitude(double latitude);
int polygonCount(const json& geometry);

// The calling thread's last failure as last_error() tells it: code and message.
std::pair<int32_t, std::string> lastError();

// A one-parcel polygon shapefile in EPSG:4527 (Gauss-Kruger), as GDAL writes it.
void writeSquareShapefile(const std::filesystem::path& path);

// A listening TCP socket on a free loopback port; its descriptor.
int listenOnLoopback(int& port);

struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
};

// Runs standins/object-store/server.mjs on a free loopback port.
class StoreServer {
 public:
  StoreServer(const std::string& bucket, const std::string& access, const std::string& secret,
              const std::filesystem::path& data);
  ~StoreServer();
  int port() const { return port_; }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quarvo_test
