// Feeds arbitrary bytes to the exports that parse GeoJSON. The first byte picks
// the export; the rest is split at the first NUL into the two text arguments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "quarvo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto nul = rest.find('\0');
  const std::string a = rest.substr(0, nul);
  const std::string b = nul == std::string::npos ? std::string("{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]]}")
                                                 : rest.substr(nul + 1);
  switch (pick % 10) {
    case 0: is_valid(a.c_str()); break;
    case 1: difference(a.c_str(), b.c_str()); break;
    case 2: merge_multi_polygon(a.c_str(), 1e-10); break;
    case 3: polygon_hole(a.c_str(), b.c_str()); break;
    case 4: check_and_fix_overlapped(a.c_str(), true, -1); break;
    case 5: check_and_fix_overlapped(a.c_str(), false, 10); break;
    case 6: intersection(a.c_str(), b.c_str()); break;
    case 7: line_split_polygon(a.c_str(), b.c_str()); break;
    case 8: fill_hold_around(a.c_str(), 100); break;
    default: buffer_round(a.c_str(), 5, 4); break;
  }
  return 0;
}
