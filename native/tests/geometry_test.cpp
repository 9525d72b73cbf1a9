/*
 * Runs the polygon exports on small hand-made GeoJSON shapes and compares the answers with areas
 * worked out by hand. Inputs are built as json values, dumped to text for the call, and the
 * returned text is parsed back before its features, rings and properties are read. Overlay results
 * are measured in square degrees with a tight absolute tolerance, while buffers and corridors are
 * measured in square metres with a relative one. Tables of cases cover operations that differ only
 * in input, and the remaining tests look at part order, properties and ids. The tests share only
 * the constant shapes, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quarvo.h"
#include "support.h"

using namespace quarvo_test;

namespace {

// Sides of 0.002 degrees, so the area is 4e-6 square degrees. Many expected values below are
// fractions of this, so changing a corner means recomputing them.
const json kSquare = rect(117.0, 30.0, 117.002, 30.002);
// The two diagonals cross at (117.001, 30.001), which makes the ring invalid. Repaired, it is a
// left and a right triangle of 1e-6 square degrees each, half of kSquare together.
const json kBowtie = {{"type", "Polygon"},
                      {"coordinates", {{{117.0, 30.0}, {117.002, 30.002}, {117.002, 30.0}, {117.0, 30.002}, {117.0, 30.0}}}}};

struct ValidCase {
  const char* name;
  json input;
  bool expected;
};

TEST(IsValid, AcceptsOnlyNonEmptyValidPolygonsInRange) {
  // Each refused shape breaks one rule: 180.5 passes the longitude limit of 180, 90.5 the latitude
  // limit of 90, and the two-point ring is closed but encloses nothing.
  const ValidCase cases[] = {
      {"polygon", kSquare, true},
      {"feature without properties", json{{"type", "Feature"}, {"geometry", kSquare}}, true},
      {"collection", collection({feature(kSquare), feature(rect(118, 30, 118.1, 30.1))}), true},
      {"multipolygon", json{{"type", "MultiPolygon"}, {"coordinates", {kSquare["coordinates"]}}}, true},
      {"self-intersecting", kBowtie, false},
      {"longitude out of range", rect(179.5, 0, 180.5, 1), false},
      {"latitude out of range", rect(0, 89.5, 1, 90.5), false},
      {"line", json{{"type", "LineString"}, {"coordinates", {{0, 0}, {1, 1}}}}, false},
      {"empty polygon", json{{"type", "Polygon"}, {"coordinates", json::array()}}, false},
      {"null geometry", json{{"type", "Feature"}, {"geometry", nullptr}}, false},
      {"empty collection", collection({}), false},
      {"two-point ring", json{{"type", "Polygon"}, {"coordinates", {{{0, 0}, {1, 1}, {0, 0}}}}}, false},
  };
  // The string made by dump() lives until the end of the full expression, which covers the call.
  // EXPECT lets the later cases run after a failure, and c.name tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(is_valid(c.input.dump().c_str()), c.expected) << c.name;
}

TEST(Difference, KeepsPropertiesAndOrdersPartsLargestFirst) {
  const json props = {{"id", "p1"}, {"jUid", "u7"}};
  // A vertical band cuts the square into a wide left part and a narrow right part.
  const json band = rect(117.0012, 29.99, 117.0016, 30.01);
  // The band reaches beyond the square to the north and south, so it cuts right through. What
  // remains is 117.0 to 117.0012 on the left and 117.0016 to 117.002 on the right.
  const json result = parse(difference(feature(kSquare, props).dump().c_str(), band.dump().c_str()));
  ASSERT_TRUE(result.is_object());
  ASSERT_EQ(result["type"], "FeatureCollection");
  // ASSERT ends the test here on a wrong count, before the first feature is indexed.
  ASSERT_EQ(result["features"].size(), 1u);
  const json& f = result["features"][0];
  EXPECT_EQ(f["properties"], props);
  ASSERT_EQ(f["geometry"]["type"], "MultiPolygon");
  const auto& parts = f["geometry"]["coordinates"];
  ASSERT_EQ(parts.size(), 2u);
  // Each entry of a MultiPolygon's coordinates is a complete list of rings, so wrapping it as a
  // Polygon lets area() measure that part alone.
  const double first = area({{"type", "Polygon"}, {"coordinates", parts[0]}});
  const double second = area({{"type", "Polygon"}, {"coordinates", parts[1]}});
  // The parts are 2.4e-6 and 8e-7 square degrees, so swapped parts would miss the 1e-12 tolerance
  // by far.
  EXPECT_NEAR(first, 0.0012 * 0.002, 1e-12);
  EXPECT_NEAR(second, 0.0004 * 0.002, 1e-12);
}

struct OverlayCase {
  const char* name;
  // A plain function pointer, so exports with two text arguments fit directly. One with a further
  // argument needs a lambda without captures, as merge_polygon has in the table.
  const char* (*op)(const char*, const char*);
  json a, b;
  // Compared with the area of the first feature's geometry only.
  double expectedArea;  // square degrees; negative: empty result
  // Number of polygons in the result geometry; not looked at when expectedArea is negative.
  int parts;
};

TEST(Overlay, AreasOfTheResult) {
  // Covers the square from longitude 117.001 eastwards, thus its eastern half. Its own area is
  // 0.009 x 2.0, and a merge adds only the uncovered western half, 0.001 x 0.002.
  const json half = rect(117.001, 29.0, 117.01, 31.0);
  // Lies 0.0005 degrees inside the square on every side, so cutting it out leaves one polygon with
  // a hole and not several parts.
  const json inner = rect(117.0005, 30.0005, 117.0015, 30.0015);
  const double sq = 0.002 * 0.002;
  // The bowtie is cut with a rectangle that does not touch it, so the expected area and count are
  // those of the repaired shape alone: two triangles that meet in a point count as two parts.
  const OverlayCase cases[] = {
      {"difference half", difference, kSquare, half, sq / 2, 1},
      {"difference disjoint", difference, kSquare, rect(118, 30, 118.1, 30.1), sq, 1},
      {"difference covered", difference, kSquare, rect(116, 29, 118, 31), -1, 0},
      {"difference of repaired bowtie", difference, kBowtie, rect(116, 29, 116.5, 29.5), sq / 2, 2},
      {"intersection half", intersection, kSquare, half, sq / 2, 1},
      {"intersection disjoint", intersection, kSquare, rect(118, 30, 118.1, 30.1), -1, 0},
      {"hole inside", polygon_hole, kSquare, inner, sq - 0.001 * 0.001, 1},
      {"merge overlapping", [](const char* a, const char* b) { return merge_polygon(a, b, 1e-10); }, kSquare, half,
       0.009 * 2.0 + 0.001 * 0.002, 1},
  };
  for (const auto& c : cases) {
    const json result = parse(c.op(c.a.dump().c_str(), c.b.dump().c_str()));
    // An operation that leaves nothing must parse to null. The loop goes on to the next case here
    // because there is no feature to index.
    if (c.expectedArea < 0) {
      EXPECT_TRUE(result.is_null()) << c.name;
      continue;
    }
    // A failed ASSERT leaves the whole test, so the cases after this one are then not run.
    ASSERT_TRUE(result.is_object()) << c.name;
    const json& g = result["features"][0]["geometry"];
    EXPECT_NEAR(area(g), c.expectedArea, 1e-12) << c.name;
    EXPECT_EQ(polygonCount(g), c.parts) << c.name;
  }
}

TEST(PolygonHole, AnswersAMultiPolygonWithTheHoleAndTheTargetsProperties) {
  // Both arguments are features around a MultiPolygon with a single part, which checks that the
  // operation unwraps them. Only the target has properties, so the ones found in the result must
  // be its own.
  const json target = feature({{"type", "MultiPolygon"}, {"coordinates", {kSquare["coordinates"]}}}, {{"id", 4}, {"jUid", "x"}});
  const json hole = feature({{"type", "MultiPolygon"}, {"coordinates", {rect(117.0005, 30.0005, 117.001, 30.001)["coordinates"]}}});
  const json result = parse(polygon_hole(target.dump().c_str(), hole.dump().c_str()));
  ASSERT_TRUE(result.is_object());
  const json& f = result["features"][0];
  EXPECT_EQ(f["properties"]["id"], 4);
  EXPECT_EQ(f["properties"]["jUid"], "x");
  ASSERT_EQ(f["geometry"]["type"], "MultiPolygon");
  // Index 0 selects the first polygon, and the size counts its rings.
  EXPECT_EQ(f["geometry"]["coordinates"][0].size(), 2u) << "outer ring and one hole";
}

TEST(MergeMultiPolygon, JoinsTheOutlineAndTheSketch) {
  // Overlaps the square's lower right by 0.0005 x 0.001 and sticks out 0.002 to the east. The
  // union is therefore the square plus 0.002 x 0.001, and the shared strip counts once.
  const json sketch = rect(117.0015, 30.0, 117.004, 30.001);
  const json both = feature({{"type", "MultiPolygon"}, {"coordinates", {kSquare["coordinates"], sketch["coordinates"]}}});
  const json joined = parse(merge_multi_polygon(both.dump().c_str(), 1e-10));
  ASSERT_TRUE(joined.is_object());
  EXPECT_EQ(joined["features"][0]["geometry"]["type"], "Polygon");
  EXPECT_NEAR(area(joined["features"][0]["geometry"]), 0.002 * 0.002 + 0.002 * 0.001, 1e-12);

  // A sketch drawn across the outline's corner, with its ring turning the other
  // way, still yields the whole union and not only the area covered once.
  const json across = feature({{"type", "MultiPolygon"},
                               {"coordinates", {kSquare["coordinates"],
                                                {{{117.001, 30.001}, {117.001, 30.003}, {117.003, 30.003},
                                                  {117.003, 30.001}, {117.001, 30.001}}}}}});
  const json grown = parse(merge_multi_polygon(across.dump().c_str(), 1e-10));
  ASSERT_TRUE(grown.is_object());
  EXPECT_EQ(grown["features"][0]["geometry"]["type"], "Polygon");
  // Two squares of 4e-6 share a corner of 1e-6, so the union is 7e-6. Dropping the part covered
  // twice would give 6e-6 and fail.
  EXPECT_NEAR(area(grown["features"][0]["geometry"]), 2 * 0.002 * 0.002 - 0.001 * 0.001, 1e-12);

  // The smaller, distant square comes first in the input. Parts left in input order would put 1e-6
  // instead of 4e-6 at index 0 and fail the last check.
  const json apart = feature({{"type", "MultiPolygon"},
                              {"coordinates", {rect(117.1, 30, 117.101, 30.001)["coordinates"], kSquare["coordinates"]}}});
  const json kept = parse(merge_multi_polygon(apart.dump().c_str(), 1e-10));
  ASSERT_TRUE(kept.is_object());
  const json& g = kept["features"][0]["geometry"];
  ASSERT_EQ(g["type"], "MultiPolygon");
  EXPECT_NEAR(area({{"type", "Polygon"}, {"coordinates", g["coordinates"][0]}}), 0.002 * 0.002, 1e-12) << "largest first";
}

TEST(LineSplit, CutsIntoPiecesAndKeepsAttributesWhenAsked) {
  // Starts west and ends east of the square, so it crosses completely at latitude 30.0005. That
  // leaves a strip 0.0015 high above it and one 0.0005 high below, and the larger is expected
  // first.
  const json line = {{"type", "LineString"}, {"coordinates", {{116.9, 30.0005}, {117.1, 30.0005}}}};
  const json input = collection({feature(kSquare, {{"name", "A"}})});
  const json plain = parse(line_split_polygon(line.dump().c_str(), input.dump().c_str()));
  ASSERT_TRUE(plain.is_object());
  ASSERT_EQ(plain["features"].size(), 2u);
  EXPECT_NEAR(area(plain["features"][0]["geometry"]), 0.002 * 0.0015, 1e-12);
  EXPECT_NEAR(area(plain["features"][1]["geometry"]), 0.002 * 0.0005, 1e-12);
  // The plain variant drops the name "A" of the input feature but still answers with a properties
  // member that is empty.
  EXPECT_TRUE(plain["features"][0]["properties"].empty());

  const json kept = parse(line_split_polygon_with_attributes(line.dump().c_str(), input.dump().c_str()));
  ASSERT_TRUE(kept.is_object());
  ASSERT_EQ(kept["features"].size(), 2u);
  for (const auto& f : kept["features"]) EXPECT_EQ(f["properties"]["name"], "A");

  // Passes well to the south-west of the square. A line that cuts nothing is no failure: the
  // polygon comes back as one feature.
  const json miss = {{"type", "LineString"}, {"coordinates", {{116.0, 29.0}, {116.1, 29.1}}}};
  const json whole = parse(line_split_polygon(miss.dump().c_str(), input.dump().c_str()));
  ASSERT_TRUE(whole.is_object());
  EXPECT_EQ(whole["features"].size(), 1u);
}

struct MetricCase {
  const char* name;
  // A std::string, so the answer is copied while the table is built and the checks do not depend
  // on how long the export's pointer stays readable.
  std::string result;
  double expectedSquareMetres;
  // Share of the expected area, so 0.01 allows one percent either way.
  double relTolerance;
};

TEST(MetricOperations, WorkInMetres) {
  const json point = {{"type", "Point"}, {"coordinates", {117.0, 30.0}}};
  const json square = rect(117.0, 30.0, 117.01, 30.01);  // about 962 m x 1106 m
  const double squareM2 = areaSquareMetres(square);
  // Runs past both sides of the square, so the corridor has no end inside it and its area is
  // simply width times eastWest.
  const json line = {{"type", "LineString"}, {"coordinates", {{116.99, 30.005}, {117.02, 30.005}}}};
  const double eastWest = metresPerDegreeLongitude(30.005) * 0.01;
  // An inscribed polygon of 16 sides covers only 97.45 percent of its circle and would miss the
  // one percent limit, while 64 sides cover 99.84. The corridor takes about 1.8 percent of the
  // square, so a width read as 20 m to each side would miss the 0.001 limit.
  const MetricCase cases[] = {
      {"round buffer of a point", buffer_round(point.dump().c_str(), 100, 16), M_PI * 100 * 100, 0.01},
      {"square buffer of a point", buffer_square(point.dump().c_str(), 100), 200.0 * 200.0, 0.01},
      {"square hole along a line", polygon_hole_line_square(square.dump().c_str(), line.dump().c_str(), 20),
       squareM2 - 20 * eastWest, 0.001},
      {"round hole along a line", polygon_hole_line_round(square.dump().c_str(), line.dump().c_str(), 20, 5),
       squareM2 - 20 * eastWest, 0.001},
  };
  for (const auto& c : cases) {
    const json result = parse(c.result.c_str());
    ASSERT_TRUE(result.is_object()) << c.name;
    const double got = areaSquareMetres(result["features"][0]["geometry"]);
    // Dividing by the expected area makes one check fit areas from about 31 000 to over a million
    // square metres.
    EXPECT_NEAR(got / c.expectedSquareMetres, 1.0, c.relTolerance) << c.name << " got " << got;
  }
  const json cut = parse(polygon_hole_line_square(square.dump().c_str(), line.dump().c_str(), 20));
  EXPECT_EQ(polygonCount(cut["features"][0]["geometry"]), 2) << "the corridor splits the square";
  // Unusable numbers are answered with an empty text, not with a null pointer or an unbuffered
  // shape.
  EXPECT_EQ(buffer_round(point.dump().c_str(), 100, 0), std::string()) << "no segments";
  EXPECT_EQ(buffer_square(point.dump().c_str(), 1e9), std::string()) << "beyond a local projection";
  EXPECT_EQ(polygon_hole_line_square(square.dump().c_str(), line.dump().c_str(), 0), std::string());
}

TEST(FillHoldAround, FillsOnlyHolesUpToTheToleranceInSquareMetres) {
  // About 100 m2 and 10 000 m2 holes in a 1 km square.
  json poly = rect(117.0, 30.0, 117.01, 30.01);
  // Rings after the first are holes. This one is 0.0001 degrees wide and the next 0.001, so their
  // areas differ by a factor of about 100 and a tolerance of 1000 falls between them.
  poly["coordinates"].push_back(ring(117.001, 30.001, 117.0011, 30.0011));
  poly["coordinates"].push_back(ring(117.005, 30.005, 117.006, 30.006));
  const json input = feature(poly, {{"id", 9}});
  const json some = parse(fill_hold_around(input.dump().c_str(), 1000));
  ASSERT_TRUE(some.is_object());
  EXPECT_EQ(some["features"][0]["properties"]["id"], 9);
  EXPECT_EQ(some["features"][0]["geometry"]["coordinates"].size(), 2u) << "shell and the large hole";
  // A negative tolerance sets no limit, so both holes are filled and only the shell remains.
  const json all = parse(fill_hold_around(input.dump().c_str(), -1));
  EXPECT_EQ(all["features"][0]["geometry"]["coordinates"].size(), 1u);
  // Ten square metres is below even the small hole, so the shell and both holes stay.
  const json none = parse(fill_hold_around(input.dump().c_str(), 10));
  EXPECT_EQ(none["features"][0]["geometry"]["coordinates"].size(), 3u);
}

// Members may come in any order; properties and ids pass through as given,
// nested values and escapes included; extra dimensions of positions are dropped.
TEST(GeoJsonInput, MemberOrderPropertiesAndIdsAsGiven) {
  json nested = "leaf";
  // Each round wraps the value in one more array beside a small object. A hundred levels must
  // still pass through unchanged, so a depth limit in the reader may not be set below this.
  for (int i = 0; i < 100; ++i) nested = json::array({nested, {{"level", i}}});
  const json props = {{"名称", "林地\"一号\"\n"}, {"area", 1.5e3}, {"tags", {true, nullptr, -0.25}}, {"deep", nested}};
  // The geometry comes before the feature's type, and the coordinates before the geometry's type,
  // so a reader cannot rely on seeing the type first. Every position has a third number, 5.
  const std::string text =
      R"({"geometry":{"coordinates":[[[117,30,5],[117.002,30,5],[117.002,30.002,5],[117,30.002,5],[117,30,5]]],)"
      R"("type":"Polygon","bbox":[117,30,117.002,30.002]},"id":"p-7","properties":)" +
      props.dump() + R"(,"type":"Feature"})";
  const json band = rect(117.0012, 29.99, 117.0016, 30.01);
  const json result = parse(difference(text.c_str(), band.dump().c_str()));
  ASSERT_TRUE(result.is_object());
  const json& f = result["features"][0];
  // Compares parsed values, so a different spelling of a number or an escape in the output would
  // still pass.
  EXPECT_EQ(f["properties"], props);
  EXPECT_EQ(f["id"], "p-7");
  // The band removes 0.0004 of the 0.002 width, which leaves 0.0016 x 0.002 over both parts.
  EXPECT_NEAR(area(f["geometry"]), 0.0016 * 0.002, 1e-12);
  for (const auto& part : f["geometry"]["coordinates"])
    for (const auto& pos : part[0]) EXPECT_EQ(pos.size(), 2u);
  EXPECT_TRUE(is_valid(text.c_str()));
  // A Unicode escape reads as the character it names.
  EXPECT_TRUE(is_valid(R"({"type":"Feat\u0075re","geometry":{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]}})"));
}

}  // namespace
