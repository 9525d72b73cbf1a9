// Every export with malformed input: it must return (no crash, no hang), give
// "" for text results and false for flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "quarvo.h"
#include "support.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Pointers into the two static strings are handed out, so those must stay static: as plain locals
// they would be gone when the caller reads them.
std::vector<const char*> badTexts() {
  // The brackets balance, so this is well-formed JSON and only its depth and its lack of a
  // geometry make it bad.
  static const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  // Four equal positions form a closed ring of sufficient length, so shape and syntax are in
  // order. Only the number is at fault: 1e400 is beyond the largest double, about 1.8e308.
  static const std::string longRing = [] {
    std::string s = R"({"type":"Polygon","coordinates":[[)";
    for (int i = 0; i < 3; ++i) s += "[1e400,0],";
    return s + "[1e400,0]]]}";
  }();
  // The entries fail at different stages: a null pointer, broken syntax, valid JSON of the wrong
  // shape, bytes that are not UTF-8, a lone surrogate and a repeated member. In the ring with
  // 1.7e308 and -1.7e308 each number is finite, but their difference overflows to infinity.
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
          "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]]} x",
          "{\"type\":\"Polygon\",\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]]}",
          "{\"type\":\"Feature\",\"properties\":{\"a\":\"\\ud800\"},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]]}}",
          "{\"type\":\"Feature\",\"properties\":{\"a\":\"\xc0\xaf\"},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]]}}",
          "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]],}",
          "{\"type\":\"Polygon\",\"coordinates\":[[[00,0],[1,0],[1,1],[00,0]]]}",
          "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]]",
          deep.c_str()};
}

TEST(MalformedInput, TextExportsAnswerEmpty) {
  // Port 1 on the loopback address keeps the storage calls below aimed at this machine, whatever
  // endpoint the environment had set before.
  setenv("QUARVO_S3_ENDPOINT", "http://127.0.0.1:1", 1);
  // A valid closed triangle for the other argument, so that an empty answer can only come from the
  // bad one.
  const char* ok = R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]})";
  // 1e308 is finite, so a check for NaN and infinity alone would let it through as a distance.
  const double numbers[] = {kNaN, kInf, -kInf, 1e308};
  for (const char* t : badTexts()) {
    // A std::string cannot be built from a null pointer, hence the separate label. Sixty
    // characters keep the 10 000 character text out of the failure messages.
    const std::string label = t ? std::string(t).substr(0, 60) : "(null)";
    // The same bad text also serves as a file path, key or geometry, depending on the export. All
    // pointers of a round are collected before the first is read, so every answer has to stay
    // readable after the calls that follow it.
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
      // Null is ruled out first, as a null pointer and an empty text are different answers and
      // only the empty text is accepted.
      ASSERT_NE(r, nullptr) << name << " " << label;
      EXPECT_STREQ(r, "") << name << " " << label;
    }
    EXPECT_FALSE(is_valid(t)) << label;
    EXPECT_FALSE(upload_file(t, t)) << label;
    EXPECT_FALSE(download_file(t, t)) << label;
    EXPECT_FALSE(delete_file(t)) << label;
    // Nothing is checked about the outcome; the call only has to return for each text, null
    // included.
    add_proj_search_path(t);
  }
  // Numbers out of any sensible range with a valid geometry.
  for (double d : numbers) {
    // The geometry is valid here, so the distance alone must lead to the refusal.
    EXPECT_STREQ(buffer_square(ok, d), "") << d;
    EXPECT_STREQ(buffer_round(ok, d, 8), "") << d;
    EXPECT_STREQ(check_and_fix_blank(ok, true, -1, d), "") << d;
  }
  // NaN compares false with everything, so a plain range test on the limit can let it slip
  // through. Negative limits are valid for these calls, which is why NaN is tested by itself.
  EXPECT_STREQ(fill_hold_around(ok, kNaN), "");
  EXPECT_STREQ(check_and_fix_overlapped(ok, true, kNaN), "");
  EXPECT_STREQ(check_and_fix_blank(ok, true, kNaN, 1), "");
  // The values go in as segment count, as distance and as both at once. The largest int32 would
  // ask for over two billion segments, so it has to be refused before any work starts.
  for (int32_t n : {std::numeric_limits<int32_t>::min(), -1, 0, std::numeric_limits<int32_t>::max()}) {
    EXPECT_STREQ(buffer_round(ok, 10, n), "") << n;
    EXPECT_STREQ(polygon_hole_line_round(ok, ok, n, n), "") << n;
    EXPECT_STREQ(polygon_hole_line_square(ok, ok, n), "") << n;
  }
  // The environment belongs to the whole process, so the endpoint is taken out again for the tests
  // that run later.
  unsetenv("QUARVO_S3_ENDPOINT");
}

// 100 000 levels of nesting (about 200 KB) in a member that is only passed on
// or skipped. Every export that reads GeoJSON refuses it with its failure
// answer, in every GeoJSON argument, on a worker thread as the host calls it.
TEST(MalformedInput, DeepNestingInAnyMemberIsRefused) {
  constexpr int kLevels = 100000;
  std::string deepArray = std::string(kLevels, '[') + std::string(kLevels, ']');
  std::string deepObject;
  // Each level adds five characters here and one closing brace below, so with the innermost 1 the
  // text has 600 001 characters.
  for (int i = 0; i < kLevels; ++i) deepObject += "{\"a\":";
  deepObject += "1" + std::string(kLevels, '}');
  const quarvo_test::json square = quarvo_test::rect(117.0, 29.8, 117.02, 29.83);
  const std::string polygon = square.dump();
  // Lies strictly inside the square, so cutting it out leaves a non-empty result for the check of
  // the valid input.
  const std::string inner = quarvo_test::rect(117.005, 29.81, 117.01, 29.82).dump();
  // Crosses the square at latitude 29.815, halfway up, so splits and corridors have something to
  // cut.
  const std::string line = R"({"type":"LineString","coordinates":[[116.9,29.815],[117.1,29.815]]})";
  // A valid text with the deep value spliced in as properties, id or bbox.
  const auto spliced = [&](const std::string& valid, const char* member, const std::string& deep) {
    // Inserts before the closing brace, so the valid text must be an object with at least one
    // member for the leading comma to fit.
    std::string text = valid;
    text.insert(text.size() - 1, std::string(",\"") + member + "\":" + deep);
    // A deep bbox goes inside the geometry, while the other members go on the feature around it.
    // Even a line or clip argument is thus wrapped in a FeatureCollection.
    return std::string(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":)") +
           (std::string(member) == "bbox" ? text : valid) + "," +
           (std::string(member) == "bbox" ? std::string("\"id\":1") : std::string("\"") + member + "\":" + deep) +
           "}]}";
  };
  quarvo_test::TempDir dir;
  const std::string shp = (dir.path / "p.shp").string();
  // The shapefile exports need a readable file, otherwise their empty answer could come from the
  // path and not from the GeoJSON.
  quarvo_test::writeSquareShapefile(dir.path / "p.shp");

  // Each export with its GeoJSON arguments; `args` gives the valid texts, and
  // `call` runs the export with one of them replaced.
  struct Export {
    const char* name;
    // One entry for each GeoJSON argument, in the order call uses them; the loop below replaces
    // them one at a time.
    std::vector<std::string> args;
    std::function<std::string(const std::vector<std::string>&)> call;
  };
  // Null becomes a visible text of its own, so it cannot pass for the expected empty answer.
  const auto text = [](const char* r) { return std::string(r ? r : "<null>"); };
  // Maps false to the empty text, so that a flag and a text export share the same failure check.
  const auto flag = [](bool b) { return std::string(b ? "true" : ""); };
  const std::vector<Export> exports = {
      {"is_valid", {polygon}, [&](auto& a) { return flag(is_valid(a[0].c_str())); }},
      {"difference", {polygon, line}, [&](auto& a) { return text(difference(a[0].c_str(), a[1].c_str())); }},
      {"intersection", {polygon, polygon}, [&](auto& a) { return text(intersection(a[0].c_str(), a[1].c_str())); }},
      {"merge_polygon", {polygon, polygon}, [&](auto& a) { return text(merge_polygon(a[0].c_str(), a[1].c_str(), 1e-10)); }},
      {"merge_multi_polygon", {polygon}, [&](auto& a) { return text(merge_multi_polygon(a[0].c_str(), 1e-10)); }},
      {"polygon_hole", {polygon, line}, [&](auto& a) { return text(polygon_hole(a[0].c_str(), a[1].c_str())); }},
      {"polygon_hole_with_attributes", {polygon, inner},
       [&](auto& a) { return text(polygon_hole_with_attributes(a[0].c_str(), a[1].c_str())); }},
      {"polygon_hole_line_square", {polygon, line},
       [&](auto& a) { return text(polygon_hole_line_square(a[0].c_str(), a[1].c_str(), 10)); }},
      {"polygon_hole_line_round", {polygon, line},
       [&](auto& a) { return text(polygon_hole_line_round(a[0].c_str(), a[1].c_str(), 10, 5)); }},
      {"line_split_polygon", {line, polygon}, [&](auto& a) { return text(line_split_polygon(a[0].c_str(), a[1].c_str())); }},
      {"line_split_polygon_with_attributes", {line, polygon},
       [&](auto& a) { return text(line_split_polygon_with_attributes(a[0].c_str(), a[1].c_str())); }},
      {"buffer_square", {polygon}, [&](auto& a) { return text(buffer_square(a[0].c_str(), 10)); }},
      {"buffer_round", {polygon}, [&](auto& a) { return text(buffer_round(a[0].c_str(), 10, 4)); }},
      {"fill_hold_around", {polygon}, [&](auto& a) { return text(fill_hold_around(a[0].c_str(), -1)); }},
      {"check_and_fix_overlapped", {polygon},
       [&](auto& a) { return text(check_and_fix_overlapped(a[0].c_str(), true, -1)); }},
      {"check_and_fix_blank", {polygon}, [&](auto& a) { return text(check_and_fix_blank(a[0].c_str(), true, -1, 1)); }},
      {"clip_shp", {polygon}, [&](auto& a) { return text(clip_shp(shp.c_str(), a[0].c_str(), true)); }},
      {"join_polygon", {polygon, polygon},
       [&](auto& a) { return text(join_polygon(shp.c_str(), a[0].c_str(), a[1].c_str(), true)); }},
      {"merge_shp_file", {polygon}, [&](auto& a) { return text(merge_shp_file(shp.c_str(), shp.c_str(), a[0].c_str(), true, false)); }},
  };
  // Keeps the table from shrinking unnoticed. An export added to the table needs this number
  // raised too.
  ASSERT_EQ(exports.size(), 19u);
  // The lambda uses the table, the deep strings and the paths by reference, so they must outlive
  // the thread. An ASSERT inside it returns from the lambda only, and the join below still runs.
  std::thread worker([&] {
    for (const auto& e : exports) {
      // Runs first because an export that answers nothing for valid input would pass all the
      // checks below without reading the deep value.
      ASSERT_NE(e.call(e.args), "") << e.name << " answers the valid input";
      for (size_t i = 0; i < e.args.size(); ++i) {
        for (const char* member : {"properties", "id", "bbox"}) {
          for (const std::string* deep : {&deepArray, &deepObject}) {
            // A fresh copy for each round, so exactly one argument is deep and the others stay
            // valid.
            auto args = e.args;
            args[i] = spliced(args[i], member, *deep);
            EXPECT_EQ(e.call(args), "") << e.name << " argument " << i << " " << member;
          }
        }
      }
    }
  });
  // Must come before the end of the test: destroying a thread that has not been joined terminates
  // the process.
  worker.join();
}

}  // namespace
