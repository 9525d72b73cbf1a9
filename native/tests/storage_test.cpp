/*
 * Runs upload_file, download_file and delete_file against HTTP servers on loopback. The
 * ObjectStore fixture starts a real store process for round trips, while CannedServer gives one
 * fixed status and counts requests. The library is pointed at a server through QUARVO_S3_*
 * environment variables, state shared by the whole process, so each test calls configure, directly
 * or through SetUp, before its first request. Besides the returned booleans the tests check stored
 * bytes, leftover files and whether a request was sent at all.
 */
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

// The final 1 makes setenv overwrite, so the latest call wins. Bucket, region and access key match
// what StoreServer is started with; tests vary only the endpoint and the secret.
void configure(const std::string& endpoint, const std::string& secret) {
  setenv("QUARVO_S3_ENDPOINT", endpoint.c_str(), 1);
  setenv("QUARVO_S3_BUCKET", "vqz", 1);
  setenv("QUARVO_S3_REGION", "test-region", 1);
  setenv("QUARVO_S3_ACCESS_KEY", "test-access", 1);
  setenv("QUARVO_S3_SECRET_KEY", secret.c_str(), 1);
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which the locale test makes use of.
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
  // Declared before server and so destroyed after it: the store process has ended before the
  // folder with its data is removed.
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
  // The one entry left is got.png. The failed download must leave neither its target nor a partial
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(ObjectStore, PercentEncodedDataUrl) {
  ASSERT_TRUE(upload_file("notes/a.txt", "data:text/plain;charset=utf-8,%E6%9E%97%20ok"));
  ASSERT_TRUE(download_file("notes/a.txt", (dir.path / "a.txt").c_str()));
  // %E6%9E%97 are the three UTF-8 bytes of 林 and %20 is the space.
  EXPECT_EQ(slurp(dir.path / "a.txt"), "林 ok");
}

TEST_F(ObjectStore, RefusesUnsafeKeysAndBadContent) {
  // The keys cover a parent step, empty segments inside, before and after, a "." segment, a
  // control character and the empty key.
  for (const char* key : {"../x", "a//b", "/a", "a/", "a/./b", "a\x01b", ""})
    EXPECT_FALSE(upload_file(key, "data:text/plain,x")) << key;
  EXPECT_FALSE(upload_file("ok.txt", "plain text, not a data URL"));
  EXPECT_FALSE(upload_file("ok.txt", "data:text/plain;base64,@@@"));
  EXPECT_FALSE(download_file("../x", (dir.path / "x").c_str()));
  EXPECT_FALSE(delete_file("a//b"));
}

TEST_F(ObjectStore, WrongSecretIsRefusedByTheStore) {
  // Changes the client's side only; the running server still expects the secret from SetUp.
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
  // 0xE6 is a letter in ISO-8859-1 and also the first byte of 林 in UTF-8, so this confirms that
  // the locale creates the condition under test.
  const bool latin = switched && std::isalnum(0xE6);
  // Results are collected in booleans and checked after the locale is restored. An assertion or
  // skip that returned early would leave the later tests in the single-byte locale.
  const bool stored = latin && upload_file("vqz/林地/说明.txt", "data:text/plain,ok");
  const bool fetched = stored && download_file("vqz/林地/说明.txt", (dir.path / "got.txt").c_str());
  std::setlocale(LC_CTYPE, "C");
  unsetenv("LOCPATH");
  if (!latin) GTEST_SKIP() << "the single-byte locale did not take effect";
  EXPECT_TRUE(stored);
  EXPECT_TRUE(fetched);
  // If the download failed there is no file and slurp gives "", so this line does not report the
  // same failure again.
  EXPECT_EQ(slurp(dir.path / "got.txt"), fetched ? "ok" : "");
}

// A server that answers every request with one status and counts them.
class CannedServer {
 public:
  explicit CannedServer(int status) {
    // The socket is already listening when the constructor returns, so a client can connect before
    // the thread reaches accept.
    fd_ = listenOnLoopback(port_);
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Internal Server Error") +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    thread_ = std::thread([this, reply] {
      while (!stop_) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) break;
        // Counted before the reply is written, so by the time a client call has returned its
        // answer, requests() includes it.
        ++requests_;
        char buf[65536];
        [[maybe_unused]] auto n = read(c, buf, sizeof buf);
        [[maybe_unused]] auto w = write(c, reply.data(), reply.size());
        close(c);
      }
    });
  }
  // shutdown wakes a thread blocked in accept, which then returns an error and ends the loop. The
  // join is required, as destroying a running std::thread terminates the program.
  ~CannedServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

 private:
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A key is sent only when it is well-formed UTF-8: an overlong form can spell
// "/" or "." in bytes that a lenient decoder elsewhere would read as such.
TEST(ObjectStoreKeys, OnlyStrictUtf8KeysAreSent) {
  CannedServer accepting(200);
  configure(accepting.endpoint(), "s");
  struct Case {
    const char* label;
    std::string key;
    bool sent;
  };
  // Decoded leniently, C0 AF gives 0x2F, "/", and E0 80 AE gives 0x2E, ".". ED A0 80 would be
  // U+D800, a surrogate, and F4 90 80 80 would be U+110000, one past the last code point.
  const Case cases[] = {
      {"chinese", "vqz/林地/说明.txt", true},
      {"four bytes", "vqz/a/\xF0\x9F\x98\x80.txt", true},
      {"overlong slash", "vqz/a/..\xC0\xAFx", false},
      {"overlong dot, three bytes", "vqz/a/\xE0\x80\xAE.txt", false},
      {"surrogate", "vqz/a/\xED\xA0\x80.txt", false},
      {"above U+10FFFF", "vqz/a/\xF4\x90\x80\x80.txt", false},
      {"truncated", "vqz/a/\xE6\x9E", false},
      {"lone continuation", "vqz/a/\x80.txt", false},
  };
  for (const Case& c : cases) {
    const int before = accepting.requests();
    EXPECT_EQ(upload_file(c.key.c_str(), "data:text/plain,x"), c.sent) << c.label;
    EXPECT_EQ(delete_file(c.key.c_str()), c.sent) << c.label;
    // An accepted key makes two requests, one upload and one delete. A refused key must make none:
    // a false result alone would not show that it never left the process.
    EXPECT_EQ(accepting.requests() - before, c.sent ? 2 : 0) << c.label;
  }
}

TEST(ObjectStoreFailures, ServerErrorsAndRefusedConnectionsAreFalse) {
  TempDir dir;
  {
    CannedServer failing(500);
    configure(failing.endpoint(), "s");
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
