#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "quarvo.h"
#include "support.h"

using namespace quarvo_test;
namespace fs = std::filesystem;

namespace {

void configure(const std::string& endpoint, const std::string& secret) {
  setenv("QUARVO_S3_ENDPOINT", endpoint.c_str(), 1);
  setenv("QUARVO_S3_BUCKET", "vqz", 1);
  setenv("QUARVO_S3_REGION", "test-region", 1);
  setenv("QUARVO_S3_ACCESS_KEY", "test-access", 1);
  setenv("QUARVO_S3_SECRET_KEY", secret.c_str(), 1);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ObjectStore : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<StoreServer>("vqz", "test-access", "test-secret", dir.path / "data");
    configure(server->endpoint(), "test-secret");
  }
  TempDir dir;
  std::unique_ptr<StoreServer> server;
};

TEST_F(ObjectStore, PutGetDelete) {
  const std::string key = "vqz/张三/frontIdCard/身份证 正面.png";
  ASSERT_TRUE(upload_file(key.c_str(), "data:image/png;base64,iVBORw0KGgo="));
  const fs::path target = dir.path / "out" ;
  fs::create_directory(target);
  ASSERT_TRUE(download_file(key.c_str(), (target / "got.png").c_str()));
  EXPECT_EQ(slurp(target / "got.png"), std::string("\x89PNG\r\n\x1a\n", 8));
  ASSERT_TRUE(delete_file(key.c_str()));
  EXPECT_FALSE(download_file(key.c_str(), (target / "again.png").c_str()));
  EXPECT_FALSE(fs::exists(target / "again.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(ObjectStore, PercentEncodedDataUrl) {
  ASSERT_TRUE(upload_file("notes/a.txt", "data:text/plain;charset=utf-8,%E6%9E%97%20ok"));
  ASSERT_TRUE(download_file("notes/a.txt", (dir.path / "a.txt").c_str()));
  EXPECT_EQ(slurp(dir.path / "a.txt"), "林 ok");
}

TEST_F(ObjectStore, RefusesUnsafeKeysAndBadContent) {
  for (const char* key : {"../x", "a//b", "/a", "a/", "a/./b", "a\x01b", ""})
    EXPECT_FALSE(upload_file(key, "data:text/plain,x")) << key;
  EXPECT_FALSE(upload_file("ok.txt", "plain text, not a data URL"));
  EXPECT_FALSE(upload_file("ok.txt", "data:text/plain;base64,@@@"));
  EXPECT_FALSE(download_file("../x", (dir.path / "x").c_str()));
  EXPECT_FALSE(delete_file("a//b"));
}

TEST_F(ObjectStore, WrongSecretIsRefusedByTheStore) {
  configure(server->endpoint(), "not-the-secret");
  EXPECT_FALSE(upload_file("x.txt", "data:text/plain,x"));
  EXPECT_FALSE(delete_file("x.txt"));
}

// Hosts switch the process to the user's locale (Qt does at start); in a
// single-byte one, bytes of UTF-8 characters count as letters to <cctype>.
TEST_F(ObjectStore, KeysAreEncodedAlikeInEveryLocale) {
  const fs::path locales = dir.path / "locales";
  fs::create_directory(locales);
  const std::string make = "localedef -i en_US -f ISO-8859-1 '" + (locales / "en_US.ISO-8859-1").string() + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot build a single-byte locale here";
  setenv("LOCPATH", locales.c_str(), 1);
  const bool switched = std::setlocale(LC_CTYPE, "en_US.ISO-8859-1") != nullptr;
  const bool latin = switched && std::isalnum(0xE6);
  const bool stored = latin && upload_file("vqz/林地/说明.txt", "data:text/plain,ok");
  const bool fetched = stored && download_file("vqz/林地/说明.txt", (dir.path / "got.txt").c_str());
  std::setlocale(LC_CTYPE, "C");
  unsetenv("LOCPATH");
  if (!latin) GTEST_SKIP() << "the single-byte locale did not take effect";
  EXPECT_TRUE(stored);
  EXPECT_TRUE(fetched);
  EXPECT_EQ(slurp(dir.path / "got.txt"), fetched ? "ok" : "");
}

// A server that answers every request with 500.
class FailingServer {
 public:
  FailingServer() {
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) break;
        char buf[65536];
        [[maybe_unused]] auto n = read(c, buf, sizeof buf);
        const char reply[] = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] auto w = write(c, reply, sizeof reply - 1);
        close(c);
      }
    });
  }
  ~FailingServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ObjectStoreFailures, ServerErrorsAndRefusedConnectionsAreFalse) {
  TempDir dir;
  {
    FailingServer failing;
    configure("http://127.0.0.1:" + std::to_string(failing.port()), "s");
    EXPECT_FALSE(upload_file("a.txt", "data:text/plain,x"));
    EXPECT_FALSE(download_file("a.txt", (dir.path / "a.txt").c_str()));
    EXPECT_FALSE(delete_file("a.txt"));
    EXPECT_FALSE(fs::exists(dir.path / "a.txt"));
  }
  // Port 1 on loopback has no listener: the connection is refused at once.
  configure("http://127.0.0.1:1", "s");
  EXPECT_FALSE(upload_file("a.txt", "data:text/plain,x"));
  EXPECT_FALSE(delete_file("a.txt"));
  EXPECT_TRUE(fs::is_empty(dir.path)) << "no temporary left behind";
  unsetenv("QUARVO_S3_ENDPOINT");
  EXPECT_FALSE(upload_file("a.txt", "data:text/plain,x")) << "not configured";
}

}  // namespace
