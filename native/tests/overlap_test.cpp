/*
 * Checks how a list of parcels is tested for overlaps and gaps, both in the mode that only reports
 * and in the mode that repairs. Parcels are laid out on a coordinate grid so that each overlap or
 * gap has an area that can be worked out by hand. The order of the features matters, since the
 * first one is the new outline that gives way to those after it. Repaired collections are sent
 * through the exports again to confirm that no overlap or gap remains.
 */
#include <gtest/gtest.h>

#include "quarvo.h"
#include "support.h"

using namespace quarvo_test;

namespace {

// Stored parcels side by side plus one far away; the new outline comes first,
// as the map sends it, and overlaps the first two stored parcels.
json parcels() {
  // The new outline shares 0.0005 x 0.0005 degrees with a and 0.001 x 0.0005 with b, together
  // 0.0015 x 0.0005. Parcels a and b only touch along longitude 117.001.
  return collection({
      feature(rect(117.0005, 30.0005, 117.0025, 30.0015), {{"id", "new"}}),
      feature(rect(117.0, 30.0, 117.001, 30.001), {{"id", "a"}, {"jUid", "u1"}}),
      feature(rect(117.001, 30.0, 117.002, 30.001), {{"id", "b"}, {"jUid", "u2"}}),
      feature(rect(117.1, 30.1, 117.101, 30.101), {{"id", "c"}}),
  });
}

double overlapArea(const json& a, const json& b) {
  const json i = parse(intersection(a.dump().c_str(), b.dump().c_str()));
  // An intersection that parses to null means the shapes share no area. Otherwise the first
  // feature is taken as the whole overlap.
  return i.is_null() ? 0 : area(i["features"][0]["geometry"]);
}

TEST(CheckAndFixOverlapped, NewOutlineYieldsAndTheRestStayAsTheyWere) {
  const json input = parcels();
  // The flag asks for a repair, and the negative limit lets overlaps of every size be fixed.
  const json result = parse(check_and_fix_overlapped(input.dump().c_str(), true, -1));
  ASSERT_TRUE(result.is_object());
  const auto& in = input["features"];
  const auto& out = result["features"];
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i]["properties"], in[i]["properties"]) << i;
  // Starts at 1 because only the first feature may change. The comparison is exact, so even
  // rewritten coordinates in a stored parcel would fail.
  for (size_t i = 1; i < in.size(); ++i) EXPECT_EQ(out[i]["geometry"], in[i]["geometry"]) << "unchanged " << i;
  // 0.002 x 0.001 minus the part over a and b (0.0015 x 0.0005).
  EXPECT_NEAR(area(out[0]["geometry"]), 0.002 * 0.001 - 0.0015 * 0.0005, 1e-13);
  // Tests all six pairs. The bound of 1e-14 forgives rounding along cut edges, yet is far below
  // the smallest original overlap of 2.5e-7.
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t j = i + 1; j < out.size(); ++j)
      EXPECT_LT(overlapArea(out[i]["geometry"], out[j]["geometry"]), 1e-14) << i << "," << j;
}

TEST(CheckAndFixOverlapped, ThresholdLimitsWhichOverlapsAreFixed) {
  // The overlap with a is about 53 m x 55 m (about 2 900 m2), with b about 106 m x 55 m.
  const json input = parcels();
  // The limit of 4000 m2 lies between the overlaps of about 2 900 and 5 800, so it acts as an
  // upper bound: the larger overlap with b is left in place.
  const json some = parse(check_and_fix_overlapped(input.dump().c_str(), true, 4000));
  ASSERT_TRUE(some.is_object());
  EXPECT_NEAR(area(some["features"][0]["geometry"]), 0.002 * 0.001 - 0.0005 * 0.0005, 1e-13) << "only a yields";
  // Both overlaps exceed 100 m2, so nothing is repaired and the outline must come back exactly as
  // sent.
  const json none = parse(check_and_fix_overlapped(input.dump().c_str(), true, 100));
  ASSERT_TRUE(none.is_object());
  EXPECT_EQ(none["features"][0]["geometry"], input["features"][0]["geometry"]);
}

TEST(CheckAndFixOverlapped, CoveredOutlineKeepsItsPlaceWithoutGeometry) {
  const json input = collection({feature(rect(117.0002, 30.0002, 117.0004, 30.0004), {{"id", "inner"}}),
                                 feature(rect(117.0, 30.0, 117.001, 30.001), {{"id", "outer"}})});
  const json result = parse(check_and_fix_overlapped(input.dump().c_str(), true, -1));
  ASSERT_TRUE(result.is_object());
  ASSERT_EQ(result["features"].size(), 2u);
  // The feature stays in the list with a null geometry, so positions in the answer still match
  // those in the input.
  EXPECT_TRUE(result["features"][0]["geometry"].is_null());
  EXPECT_EQ(result["features"][0]["properties"]["id"], "inner");
  EXPECT_EQ(result["features"][1]["geometry"], input["features"][1]["geometry"]);
}

TEST(CheckAndFixOverlapped, WithoutFixReportsTheOverlapPieces) {
  const json result = parse(check_and_fix_overlapped(parcels().dump().c_str(), false, -1));
  ASSERT_TRUE(result.is_object());
  const auto& found = result["features"];
  ASSERT_EQ(found.size(), 2u);
  // The indexes are positions in the input list: 0 is the new outline and 1 is a. The id2 member
  // carries the id of the second parcel of the pair.
  EXPECT_EQ(found[0]["properties"]["index1"], 0);
  EXPECT_EQ(found[0]["properties"]["index2"], 1);
  EXPECT_EQ(found[0]["properties"]["id2"], "a");
  EXPECT_EQ(found[1]["properties"]["id2"], "b");
  EXPECT_NEAR(area(found[0]["geometry"]), 0.0005 * 0.0005, 1e-13);
  // The reported area is in square metres, unlike the degree areas above. Five square metres of
  // slack on about 5 800 allows for a different way of measuring.
  EXPECT_NEAR(found[1]["properties"]["area"].get<double>(), areaSquareMetres(found[1]["geometry"]), 5.0);

  const json apart = collection({feature(rect(117, 30, 117.001, 30.001)), feature(rect(117.001, 30, 117.002, 30.001))});
  const json clean = parse(check_and_fix_overlapped(apart.dump().c_str(), false, -1));
  ASSERT_TRUE(clean.is_object());
  // Finding nothing is a valid answer, an empty collection, and differs from the empty text given
  // on failure.
  EXPECT_TRUE(clean["features"].empty()) << "touching parcels do not overlap";
}

TEST(CheckAndFixBlank, FindsAndFillsEnclosedGapsAndNarrowSlivers) {
  // Four parcels around a 0.0002-degree square gap; a fifth parcel 1 m away
  // from the block leaves a sliver.
  const json input = collection({
      feature(rect(117.0, 30.0, 117.001, 30.0004), {{"id", 1}}),
      feature(rect(117.0, 30.0006, 117.001, 30.001), {{"id", 2}}),
      feature(rect(117.0, 30.0004, 117.0004, 30.0006), {{"id", 3}}),
      feature(rect(117.0006, 30.0004, 117.001, 30.0006), {{"id", 4}}),
      feature(rect(117.00101, 30.0, 117.002, 30.001), {{"id", 5}}),
  });
  // The width of 2.0 m is more than the sliver's one metre, so the sliver is reported beside the
  // enclosed gap. With a width of 0 below, only the enclosed one is left.
  const json found = parse(check_and_fix_blank(input.dump().c_str(), false, -1, 2.0));
  ASSERT_TRUE(found.is_object());
  ASSERT_EQ(found["features"].size(), 2u);
  const json onlyEnclosed = parse(check_and_fix_blank(input.dump().c_str(), false, -1, 0));
  ASSERT_EQ(onlyEnclosed["features"].size(), 1u);
  EXPECT_NEAR(area(onlyEnclosed["features"][0]["geometry"]), 0.0002 * 0.0002, 1e-12);

  const json fixed = parse(check_and_fix_blank(input.dump().c_str(), true, -1, 2.0));
  ASSERT_TRUE(fixed.is_object());
  // Still five features, so the gaps were added to existing parcels and not returned as new ones.
  ASSERT_EQ(fixed["features"].size(), 5u);
  double total = 0;
  for (const auto& f : fixed["features"]) total += area(f["geometry"]);
  // The gap measures 4e-8 and the sliver 1e-8 square degrees. Both exceed the tolerance of 1e-9,
  // so leaving either one open would show in the total.
  EXPECT_NEAR(total, 0.002 * 0.001, 1e-9) << "gaps filled, nothing else added";
  // The repaired text is checked again with the same width, which shows that the filled edges meet
  // without leaving new slivers.
  const json again = parse(check_and_fix_blank(fixed.dump().c_str(), false, -1, 2.0));
  EXPECT_TRUE(again["features"].empty());
}

}  // namespace
