#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "quarvo.h"
#include "support.h"

using namespace quarvo_test;

namespace {

TEST(Exports, ExactlyTheTwentyFiveCFunctions) {
  const std::set<std::string> expected = {
      "read_shp", "line_split_polygon", "line_split_polygon_with_attributes", "merge_polygon", "merge_multi_polygon",
      "clip_shp", "buffer_square", "buffer_round", "polygon_hole", "polygon_hole_line_square",
      "polygon_hole_line_round", "polygon_hole_with_attributes", "join_polygon", "merge_shp_file", "intersection",
      "fill_hold_around", "check_and_fix_overlapped", "check_and_fix_blank", "pub_encrypt", "add_proj_search_path",
      "upload_file", "download_file", "delete_file", "difference", "is_valid"};
  FILE* nm = popen("nm -D --defined-only '" QUARVO_LIBRARY_FILE "'", "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> found;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    char type;
    char name[400];
    // "address type name"; version nodes show as type A.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type != 'A') found.insert(name);
  }
  ASSERT_EQ(pclose(nm), 0);
  EXPECT_EQ(found, expected);
}

TEST(Exports, ResultStaysValidUntilTheSameThreadCallsAgain) {
  const std::string a = rect(117, 30, 117.002, 30.002).dump();
  const std::string b = rect(117.001, 29, 117.01, 31).dump();
  const char* mine = difference(a.c_str(), b.c_str());
  const std::string copy = mine;
  ASSERT_FALSE(copy.empty());
  std::thread other([&] {
    for (int i = 0; i < 5; ++i) intersection(a.c_str(), a.c_str());
  });
  other.join();
  EXPECT_EQ(std::string(mine), copy);
}

// Bytes the allocator has handed out, in every thread's arena.
size_t bytesInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

TEST(Exports, ALargeAnswerIsGivenBackAtTheThreadsNextCall) {
  std::string ring;
  constexpr int kVertices = 200000;
  for (int i = 0; i <= kVertices; ++i) {
    const double a = 2 * M_PI * (i % kVertices) / kVertices;
    ring += (i ? "," : "") + json::array({117 + 0.01 * std::cos(a), 30 + 0.01 * std::sin(a)}).dump();
  }
  const std::string outline = R"({"type":"Polygon","coordinates":[[)" + ring + "]]}";
  std::thread worker([&] {
    const size_t before = bytesInUse();
    const size_t answer = std::strlen(check_and_fix_overlapped(outline.c_str(), true, -1));
    ASSERT_GT(answer, 4u << 20);
    EXPECT_STREQ(difference("", ""), "");
    EXPECT_LT(bytesInUse(), before + (answer / 4)) << "the answer's buffer is still held";
  });
  worker.join();
}

}  // namespace
