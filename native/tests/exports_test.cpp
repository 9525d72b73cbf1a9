/*
 * Checks what a caller of the built library depends on: the exact set of exported symbols, how
 * long a returned string stays readable, and how failures are reported. Result strings and the
 * last error belong to the calling thread and last until that thread's next command, so the tests
 * run second threads to show that these do not disturb each other. Since an empty string can be a
 * real answer as well as a failure, the error code is what tells the two apart.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "quarvo.h"
#include "support.h"

using namespace quarvo_test;

namespace {

TEST(Exports, TheTwentyFiveCommandsAndLastError) {
  // Compared as a whole set, so a symbol exported by accident fails the test just as a missing one
  // does.
  const std::set<std::string> expected = {
      "read_shp", "line_split_polygon", "line_split_polygon_with_attributes", "merge_polygon", "merge_multi_polygon",
      "clip_shp", "buffer_square", "buffer_round", "polygon_hole", "polygon_hole_line_square",
      "polygon_hole_line_round", "polygon_hole_with_attributes", "join_polygon", "merge_shp_file", "intersection",
      "fill_hold_around", "check_and_fix_overlapped", "check_and_fix_blank", "pub_encrypt", "add_proj_search_path",
      "upload_file", "download_file", "delete_file", "difference", "is_valid", "last_error"};
  FILE* nm = popen("nm -D --defined-only '" QUARVO_LIBRARY_FILE "'", "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> found;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    char type;
    // The 399 in the format below leaves the last byte for the terminator. The skipped address is
    // not counted by sscanf, hence the 2.
    char name[400];
    // "address type name"; version nodes show as type A.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type != 'A') found.insert(name);
  }
  // A non-zero status means nm itself failed, which would otherwise look like missing exports.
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
  // Joined before mine is read again, so all five calls have had their chance to overwrite a
  // shared buffer.
  other.join();
  EXPECT_EQ(std::string(mine), copy);
}

// Why a call failed reaches the caller: each failure with its code and a
// message naming the cause (GEOS's own words included), a success clears it.
TEST(Exports, EveryFailureLeavesItsCodeAndMessage) {
  TempDir dir;
  const std::string square = rect(120, 30, 120.01, 30.01).dump();
  // The last point, [120,31], does not repeat the first, [120,30], so the ring is open. difference
  // reports that as a failure, while is_valid below simply answers false.
  const std::string unclosed = R"({"type":"Polygon","coordinates":[[[120,30],[121,30],[121,31],[120,31]]]})";
  // upload_file loads its settings before it looks at the key or the data URL, and the endpoint is
  // the first one looked up, so that is the name the message gives.
  unsetenv("QUARVO_S3_ENDPOINT");
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t code;
    std::string message;  // the start of it
  };
  const Case cases[] = {
      {"malformed GeoJSON", [&] { difference(square.c_str(), "{bad"); }, QUARVO_INVALID_INPUT, "GeoJSON 无效："},
      {"a ring GEOS cannot build", [&] { difference(unclosed.c_str(), square.c_str()); }, QUARVO_GEOMETRY_FAILED,
       "图形无法处理：IllegalArgumentException: Points of LinearRing do not form a closed linestring"},
      {"an argument out of range", [&] { buffer_round(square.c_str(), 10, 0); }, QUARVO_INVALID_INPUT,
       "每四分之一圆的线段数须在 1 到 1000 之间"},
      {"a missing shapefile", [&] { read_shp((dir.path / "none.shp").c_str(), 4326); }, QUARVO_FILE_FAILED,
       "文件不存在："},
      {"a missing folder", [&] { add_proj_search_path((dir.path / "none").c_str()); }, QUARVO_FILE_FAILED,
       "文件夹不存在："},
      {"storage without settings", [&] { upload_file("vqz/R/fj/a.txt", "data:,x"); }, QUARVO_NOT_CONFIGURED,
       "对象存储没有设置 QUARVO_S3_ENDPOINT"},
  };
  for (const Case& c : cases) {
    c.call();
    const auto [code, message] = lastError();
    EXPECT_EQ(code, c.code) << c.what << ": " << message;
    // Matches only the start, because the rest can hold details such as a temporary path.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
    EXPECT_EQ(lastError(), std::make_pair(code, message)) << "reading it does not clear it";
    // Also gives the next case a clean state, so an error seen there cannot be left over from this
    // one.
    ASSERT_TRUE(is_valid(square.c_str()));
    EXPECT_EQ(lastError(), std::make_pair(int32_t{QUARVO_OK}, std::string())) << "the next call clears it";
  }
  // Answers, not failures: an empty result, an unacceptable geometry.
  for (const auto& [text, answer] : {std::pair<std::string, bool>{unclosed, false}, {"[1,2", false}}) {
    EXPECT_EQ(is_valid(text.c_str()), answer);
    EXPECT_EQ(lastError().first, QUARVO_OK) << text;
  }
  // A square minus itself leaves nothing, so the result is "" just as after a failure; only the
  // code on the next line shows that the call succeeded.
  EXPECT_STREQ(difference(square.c_str(), square.c_str()), "");
  EXPECT_EQ(lastError().first, QUARVO_OK);
  // The code pointer may be null when only the message is wanted.
  EXPECT_EQ(last_error(nullptr), std::string());
}

TEST(Exports, EachThreadKeepsItsOwnLastError) {
  difference("{bad", "{bad");
  std::thread other([] {
    EXPECT_EQ(lastError().first, QUARVO_OK) << "a new thread has no failure";
    buffer_round("{}", 1, 0);
  });
  other.join();
  EXPECT_EQ(lastError().first, QUARVO_INVALID_INPUT);
  // The code alone would prove little, since a segment count of 0 gives the same one in the table
  // above; the message shows that this is still the first thread's failure.
  EXPECT_EQ(lastError().second.rfind("GeoJSON 无效：", 0), 0u) << lastError().second;
}

// Bytes the allocator has handed out, in every thread's arena.
size_t bytesInUse() {
  const struct mallinfo2 m = mallinfo2();
  // glibc counts large blocks that it maps directly in hblkhd and not in uordblks, so both are
  // needed to see a buffer of several megabytes.
  return m.uordblks + m.hblkhd;
}

TEST(Exports, ALargeAnswerIsGivenBackAtTheThreadsNextCall) {
  std::string ring;
  constexpr int kVertices = 200000;
  for (int i = 0; i <= kVertices; ++i) {
    // The modulo brings the last step back to angle 0, so the ring closes on exactly its first
    // point without relying on the rounding of sin(2π).
    const double a = 2 * M_PI * (i % kVertices) / kVertices;
    ring += (i ? "," : "") + json::array({117 + 0.01 * std::cos(a), 30 + 0.01 * std::sin(a)}).dump();
  }
  const std::string outline = R"({"type":"Polygon","coordinates":[[)" + ring + "]]}";
  std::thread worker([&] {
    // Taken once the outline exists and the thread is running, so neither counts as growth.
    const size_t before = bytesInUse();
    // Only the length is kept; a copy of the answer would itself show up in bytesInUse.
    const size_t answer = std::strlen(check_and_fix_overlapped(outline.c_str(), true, -1));
    // On failure this returns from the lambda only, so the join below still runs.
    ASSERT_GT(answer, 4u << 20);
    EXPECT_STREQ(difference("", ""), "");
    // For an answer of 4 MiB the margin is 1 MiB: enough for small leftovers, too little to hide
    // the old buffer.
    EXPECT_LT(bytesInUse(), before + (answer / 4)) << "the answer's buffer is still held";
  });
  worker.join();
}

}  // namespace
