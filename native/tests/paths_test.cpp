// Paths come from the page: a FIFO, a device, a GDAL virtual path or a link
// must not block a call, exhaust memory, reach the network or be written
// through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gdal.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "quarvo.h"
#include "support.h"

using namespace quarvo_test;
namespace fs = std::filesystem;

namespace {

// Runs `call` on a thread of its own. A call still blocked after 10 s fails
// the test, and `unblock` then frees it so that the test can end.
std::string answerOf(const std::function<std::string()>& call, const std::function<void()>& unblock) {
  auto answer = std::async(std::launch::async, call);
  if (answer.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    ADD_FAILURE() << "the call is blocked";
    unblock();
  }
  return answer.get();
}

// A reader blocked in opening a FIFO is released by a writer that opens and closes it.
void releaseFifo(const fs::path& fifo) {
  const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
}

std::string text(const char* r) { return r ? r : "<null>"; }

const std::string kClipper = rect(116, 29, 118, 31).dump();

// The four exports that read a shapefile by its path.
const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> kShapefileReaders = {
    {"read_shp", [](const std::string& p) { return text(read_shp(p.c_str(), 4236)); }},
    {"clip_shp", [](const std::string& p) { return text(clip_shp(p.c_str(), kClipper.c_str(), true)); }},
    {"join_polygon", [](const std::string& p) { return text(join_polygon(p.c_str(), "", "", true)); }},
    {"merge_shp_file", [](const std::string& p) { return text(merge_shp_file(p.c_str(), p.c_str(), "", true, false)); }},
};

TEST(PathsFromThePage, ShapefilesAreReadOnlyFromRegularLocalFiles) {
  TempDir dir;
  const fs::path good = dir.path / "good.shp";
  writeSquareShapefile(good);
  const fs::path fifo = dir.path / "fifo.shp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A shapefile whose attribute table is a FIFO.
  const fs::path piped = dir.path / "piped.shp";
  writeSquareShapefile(piped);
  fs::remove(dir.path / "piped.dbf");
  ASSERT_EQ(mkfifo((dir.path / "piped.dbf").c_str(), 0600), 0);
  // The same shapefile in GDAL's in-memory file system, in this process.
  writeSquareShapefile("/vsimem/quarvo-test/p.shp");

  for (const auto& [name, read] : kShapefileReaders) {
    ASSERT_NE(read(good.string()), "") << name << " reads a regular shapefile";
    EXPECT_EQ(answerOf([&, r = read] { return r(fifo.string()); }, [&] { releaseFifo(fifo); }), "") << name << " FIFO";
    EXPECT_EQ(answerOf([&, r = read] { return r(piped.string()); }, [&] { releaseFifo(dir.path / "piped.dbf"); }), "")
        << name << " FIFO beside the .shp";
    EXPECT_EQ(read("/dev/zero"), "") << name;
    EXPECT_EQ(read(dir.path.string()), "") << name << " folder";
    EXPECT_EQ(read("/vsimem/quarvo-test/p.shp"), "") << name << " GDAL virtual path";
  }
  VSIRmdirRecursive("/vsimem/quarvo-test");
}

// A loopback listener that only notes whether anyone connected.
class Listener {
 public:
  Listener() : fd_(listenOnLoopback(port_)) {}
  ~Listener() { close(); }
  // Connections waiting to be accepted get a reset, which ends a blocked reader.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool connected() const {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&p, 1, 0) == 1;
  }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int port_ = 0;
  int fd_ = -1;
};

TEST(PathsFromThePage, AVsicurlPathSendsNoRequest) {
  for (const auto& [name, read] : kShapefileReaders) {
    Listener listener;
    const std::string path = "/vsicurl/" + listener.url("/p.shp");
    EXPECT_EQ(answerOf([&, r = read] { return r(path); }, [&] { listener.close(); }), "") << name;
    EXPECT_FALSE(listener.connected()) << name << " connected to the address in the path";
  }
}

TEST(PathsFromThePage, KeyFilesAreSmallRegularFiles) {
  TempDir dir;
  const fs::path fifo = dir.path / "key.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(answerOf([&] { return text(pub_encrypt("x", fifo.c_str())); }, [&] { releaseFifo(fifo); }), "");
  EXPECT_STREQ(pub_encrypt("x", "/dev/zero"), "");
  // A file of a megabyte is no key, whatever it holds.
  const fs::path large = dir.path / "large.pem";
  std::ofstream(large) << std::string(1 << 20, '-');
  EXPECT_STREQ(pub_encrypt("x", large.c_str()), "");
  EXPECT_STREQ(pub_encrypt("x", "/vsimem/key.pem"), "");
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PathsFromThePage, DownloadsWriteOnlyARegularFile) {
  TempDir dir;
  StoreServer server("vqz", "test-access", "test-secret", dir.path / "data");
  setenv("QUARVO_S3_ENDPOINT", server.endpoint().c_str(), 1);
  setenv("QUARVO_S3_BUCKET", "vqz", 1);
  setenv("QUARVO_S3_REGION", "test-region", 1);
  setenv("QUARVO_S3_ACCESS_KEY", "test-access", 1);
  setenv("QUARVO_S3_SECRET_KEY", "test-secret", 1);
  ASSERT_TRUE(upload_file("a.txt", "data:text/plain,fetched"));

  const fs::path victim = dir.path / "victim.txt";
  std::ofstream(victim) << "kept";
  const fs::path link = dir.path / "link.txt";
  fs::create_symlink(victim, link);
  EXPECT_FALSE(download_file("a.txt", link.c_str()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(victim), "kept");

  const fs::path fifo = dir.path / "fifo.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(download_file("a.txt", fifo.c_str()));
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

  fs::create_directory(dir.path / "folder");
  EXPECT_FALSE(download_file("a.txt", (dir.path / "folder").c_str()));

  // A regular file is replaced, and a new one made.
  EXPECT_TRUE(download_file("a.txt", victim.c_str()));
  EXPECT_EQ(slurp(victim), "fetched");
  EXPECT_TRUE(download_file("a.txt", (dir.path / "new.txt").c_str()));
  EXPECT_EQ(slurp(dir.path / "new.txt"), "fetched");
  unsetenv("QUARVO_S3_ENDPOINT");
}

}  // namespace
