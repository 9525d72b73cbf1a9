// Every export with malformed input: it must return (no crash, no hang), give
// "" for text results and false for flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "quarvo.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<const char*> badTexts() {
  static const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  static const std::string longRing = [] {
    std::string s = R"({"type":"Polygon","coordinates":[[)";
    for (int i = 0; i < 3; ++i) s += "[1e400,0],";
    return s + "[1e400,0]]]}";
  }();
  return {nullptr,
          "",
          "{",
          "[]",
          "null",
          "42",
          "\"text\"",
          "{\"type\":\"Polygon\"}",
          "{\"type\":\"Polygon\",\"coordinates\":[[[NaN,0],[1,0],[1,1],[NaN,0]]]}",
          longRing.c_str(),
          "{\"type\":\"Polygon\",\"coordinates\":[[[1.7e308,0],[-1.7e308,0],[0,1e308],[1.7e308,0]]]}",
          "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1]]]}",
          "{\"type\":\"Polygon\",\"coordinates\":\"x\"}",
          "{\"type\":\"FeatureCollection\",\"features\":[1,2]}",
          "{\"type\":\"FeatureCollection\",\"features\":{}}",
          "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Banana\"}}",
          "{\"type\":\"GeometryCollection\",\"geometries\":[{\"type\":\"Point\",\"coordinates\":[]}]}",
          "\xff\xfe{\"type\":\"Point\"}",
          deep.c_str()};
}

TEST(MalformedInput, TextExportsAnswerEmpty) {
  setenv("QUARVO_S3_ENDPOINT", "http://127.0.0.1:1", 1);
  const char* ok = R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]})";
  const double numbers[] = {kNaN, kInf, -kInf, 1e308};
  for (const char* t : badTexts()) {
    const std::string label = t ? std::string(t).substr(0, 60) : "(null)";
    std::vector<std::pair<const char*, const char*>> results = {
        {"read_shp", read_shp(t, 4236)},
        {"read_shp epsg", read_shp(t, std::numeric_limits<int32_t>::min())},
        {"line_split_polygon", line_split_polygon(t, ok)},
        {"line_split_polygon 2", line_split_polygon(ok, t)},
        {"line_split_polygon_with_attributes", line_split_polygon_with_attributes(t, t)},
        {"merge_polygon", merge_polygon(t, t, 1e-10)},
        {"merge_multi_polygon", merge_multi_polygon(t, 1e-10)},
        {"clip_shp", clip_shp(t, t, true)},
        {"buffer_square", buffer_square(t, 10)},
        {"buffer_round", buffer_round(t, 10, 8)},
        {"polygon_hole", polygon_hole(t, ok)},
        {"polygon_hole 2", polygon_hole(t, t)},
        {"polygon_hole_line_square", polygon_hole_line_square(t, t, 10)},
        {"polygon_hole_line_round", polygon_hole_line_round(t, t, 10, 5)},
        {"polygon_hole_with_attributes", polygon_hole_with_attributes(t, t)},
        {"join_polygon", join_polygon(t, t, t, true)},
        {"merge_shp_file", merge_shp_file(t, t, t, true, true)},
        {"intersection", intersection(t, ok)},
        {"fill_hold_around", fill_hold_around(t, 1)},
        {"check_and_fix_overlapped", check_and_fix_overlapped(t, true, -1)},
        {"check_and_fix_overlapped find", check_and_fix_overlapped(t, false, 1)},
        {"check_and_fix_blank", check_and_fix_blank(t, true, -1, 1)},
        {"pub_encrypt", pub_encrypt(t, t)},
        {"difference", difference(t, ok)},
    };
    for (const auto& [name, r] : results) {
      ASSERT_NE(r, nullptr) << name << " " << label;
      EXPECT_STREQ(r, "") << name << " " << label;
    }
    EXPECT_FALSE(is_valid(t)) << label;
    EXPECT_FALSE(upload_file(t, t)) << label;
    EXPECT_FALSE(download_file(t, t)) << label;
    EXPECT_FALSE(delete_file(t)) << label;
    add_proj_search_path(t);
  }
  // Numbers out of any sensible range with a valid geometry.
  for (double d : numbers) {
    EXPECT_STREQ(buffer_square(ok, d), "") << d;
    EXPECT_STREQ(buffer_round(ok, d, 8), "") << d;
    EXPECT_STREQ(check_and_fix_blank(ok, true, -1, d), "") << d;
  }
  EXPECT_STREQ(fill_hold_around(ok, kNaN), "");
  EXPECT_STREQ(check_and_fix_overlapped(ok, true, kNaN), "");
  EXPECT_STREQ(check_and_fix_blank(ok, true, kNaN, 1), "");
  for (int32_t n : {std::numeric_limits<int32_t>::min(), -1, 0, std::numeric_limits<int32_t>::max()}) {
    EXPECT_STREQ(buffer_round(ok, 10, n), "") << n;
    EXPECT_STREQ(polygon_hole_line_round(ok, ok, n, n), "") << n;
    EXPECT_STREQ(polygon_hole_line_square(ok, ok, n), "") << n;
  }
  unsetenv("QUARVO_S3_ENDPOINT");
}

}  // namespace
