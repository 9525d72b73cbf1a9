// Object storage over the S3 HTTP API, path-style ({endpoint}/{bucket}/{key}),
// signed with AWS signature version 4 by libcurl. Endpoint, bucket, region and
// keys are deployment settings (QUARVO_S3_*); none is built in and none is logged.
#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include "boundary.h"
#include "crypto.h"
#include "files.h"
#include "platform/utf8.h"
#include "quarvo.h"
#include "settings.h"

using namespace quarvo;

namespace {

constexpr long kConnectTimeoutMs = 10'000;
constexpr long kStallSeconds = 30;      // abort when under 1 byte/s for this long
constexpr long kTotalTimeoutSeconds = 600;
constexpr size_t kMaxKeyBytes = 1024;

struct Config {
  std::string endpoint, bucket, region, accessKey, secretKey;
};

Config config() {
  Config c;
  const std::pair<const char*, std::string*> names[] = {{"QUARVO_S3_ENDPOINT", &c.endpoint},
                                                        {"QUARVO_S3_BUCKET", &c.bucket},
                                                        {"QUARVO_S3_REGION", &c.region},
                                                        {"QUARVO_S3_ACCESS_KEY", &c.accessKey},
                                                        {"QUARVO_S3_SECRET_KEY", &c.secretKey}};
  for (auto [name, field] : names) {
    auto v = setting(name);
    if (!v) throw NotConfigured(std::string("对象存储没有设置 ") + name);
    *field = *v;
  }
  while (!c.endpoint.empty() && c.endpoint.back() == '/') c.endpoint.pop_back();
  if (c.endpoint.rfind("http://", 0) != 0 && c.endpoint.rfind("https://", 0) != 0) {
    throw NotConfigured("对象存储的地址（QUARVO_S3_ENDPOINT）须以 http:// 或 https:// 开头");
  }
  return c;
}

// Keys come from the page; a key that could address something outside the
// intended object (dot segments, empty segments, a leading slash, control
// characters, bytes that are not UTF-8) is refused rather than normalised.
void requireAcceptableKey(std::string_view key) {
  const auto refuse = [&] { throw InvalidInput("对象键无效：" + std::string(key)); };
  if (key.empty() || key.size() > kMaxKeyBytes || key.front() == '/' || !tenurist::platform::is_valid_utf8(key)) {
    refuse();
  }
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f) refuse();
  size_t start = 0;
  while (true) {
    const size_t end = key.find('/', start);
    const auto segment = key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") refuse();
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// Plain ASCII test: <cctype> follows the process locale, and in a single-byte
// one the bytes of UTF-8 characters would pass as letters.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// SigV4 URI encoding: everything but unreserved characters, '/' kept between segments.
std::string uriEncode(std::string_view s, bool keepSlash) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c) || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }
size_t toFile(char* data, size_t size, size_t n, void* file) {
  return std::fwrite(data, size, n, static_cast<FILE*>(file)) * size;
}

struct Request {
  const char* method;
  std::string key;
  std::string body;
  std::string contentType;
  FILE* sink = nullptr;
};

// What the store answered, as the user should hear it.
std::string statusReason(long status) {
  const std::string code = "（HTTP " + std::to_string(status) + "）";
  if (status == 401 || status == 403) return "对象存储拒绝了请求，请检查对象存储的密钥与区域设置" + code;
  if (status == 404) return "对象存储中没有这个文件" + code;
  if (status >= 500) return "对象存储出错" + code;
  return "对象存储没有接受请求" + code;
}

// Sends one request, signed by libcurl with AWS signature version 4; returns
// when the store answered 2xx completely and throws a StorageFailure saying
// why otherwise.
void send(const Config& cfg, const Request& req) {
  initCurl();
  const std::string url = cfg.endpoint + "/" + uriEncode(cfg.bucket, false) + "/" + uriEncode(req.key, true);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw StorageFailure("无法发起对象存储请求");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  auto addHeader = [&](const std::string& h) {
    curl_slist* list = curl_slist_append(headers.get(), h.c_str());
    if (!list) throw std::bad_alloc();
    headers.release();
    headers.reset(list);
  };
  // S3 wants the payload's hash in a header, which the signature then covers.
  addHeader("x-amz-content-sha256: " + sha256Hex(req.body));
  addHeader(req.contentType.empty() ? "Content-Type:" : "Content-Type: " + req.contentType);
  addHeader("Expect:");

  const std::string sigv4 = "aws:amz:" + cfg.region + ":s3";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_AWS_SIGV4, sigv4.c_str());
  curl_easy_setopt(c, CURLOPT_USERNAME, cfg.accessKey.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, cfg.secretKey.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method);
  if (std::string_view(req.method) == "PUT") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  if (req.sink) {
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, req.sink);
  } else {
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  }
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  if (const CURLcode result = curl_easy_perform(c); result != CURLE_OK) {
    if (result == CURLE_WRITE_ERROR) throw FileFailure("写入下载的文件失败");
    throw StorageFailure("无法连接对象存储：" + std::string(*detail ? detail : curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) throw StorageFailure(statusReason(status));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      const int hi = i + 2 < s.size() ? hexDigit(s[i + 1]) : -1, lo = i + 2 < s.size() ? hexDigit(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) throw InvalidInput("文件内容（data URL）中的百分号编码无效");
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// data:[<media type>][;base64],<data>
std::pair<std::string, std::string> decodeDataUrl(std::string_view url) {
  const auto comma = url.find(',');
  if (url.substr(0, 5) != "data:" || comma == std::string_view::npos) throw InvalidInput("文件内容不是 data URL");
  std::string_view meta = url.substr(5, comma - 5);
  const std::string_view payload = url.substr(comma + 1);
  bool base64 = false;
  if (meta.size() >= 7 && meta.substr(meta.size() - 7) == ";base64") base64 = true, meta.remove_suffix(7);
  std::string type(meta.empty() ? "application/octet-stream" : meta);
  for (unsigned char c : type)
    if (c < 0x20 || c == 0x7f) throw InvalidInput("文件内容（data URL）的类型无效");
  const std::string bytes = base64 ? base64Decode(percentDecode(payload)) : percentDecode(payload);
  return {type, bytes};
}

}  // namespace

// Stores the bytes of a data URL (base64 or percent-encoded) under the object
// key with the data URL's content type; true once the store answered 2xx.
extern "C" bool upload_file(const char* szObjectName, const char* szFileContent) {
  return guardFlag([&] {
    const auto key = arg(szObjectName);
    const Config cfg = config();
    requireAcceptableKey(key);
    auto [type, bytes] = decodeDataUrl(arg(szFileContent));
    send(cfg, Request{"PUT", std::string(key), std::move(bytes), std::move(type)});
    return true;
  });
}

namespace {

// A temporary file beside the target, removed unless it was renamed into place.
struct PartFile {
  std::string path;
  FILE* file = nullptr;
  bool kept = false;
  ~PartFile() {
    if (file) std::fclose(file);
    if (!kept) std::remove(path.c_str());
  }
};

}  // namespace

// Fetches the object into szFilePath through a temporary file beside it that
// is renamed into place only after a complete 2xx answer.
extern "C" bool download_file(const char* szObjectName, const char* szFilePath) {
  return guardFlag([&] {
    const auto key = arg(szObjectName);
    const std::string target(arg(szFilePath));
    const Config cfg = config();
    requireAcceptableKey(key);
    if (target.empty()) throw InvalidInput("下载的目标路径为空");
    // The download replaces a regular file or makes a new one; it never writes
    // through a link or over a device, FIFO or folder at the path.
    const auto notReplaceable = [&] { return FileFailure("下载的目标不是可以替换的普通文件：" + target); };
    if (!replaceableFile(target)) throw notReplaceable();
    PartFile part{target + ".partXXXXXX"};
    const int fd = mkstemp(part.path.data());
    if (fd < 0) {
      part.kept = true;  // nothing was made
      throw FileFailure("无法在目标文件夹中写入：" + target + "（" + std::strerror(errno) + "）");
    }
    part.file = fdopen(fd, "wb");
    if (!part.file) {
      close(fd);
      throw FileFailure("无法写入下载的文件：" + target);
    }
    send(cfg, Request{"GET", std::string(key), {}, {}, part.file});
    const int closed = std::fclose(part.file);
    part.file = nullptr;
    if (closed != 0) throw FileFailure("写入下载的文件失败：" + target);
    if (!replaceableFile(target)) throw notReplaceable();
    std::error_code ec;
    std::filesystem::rename(part.path, target, ec);
    if (ec) throw FileFailure("无法把下载的文件放到目标位置：" + target + "（" + ec.message() + "）");
    part.kept = true;
    return true;
  });
}

// Deletes the object; true once the store answered 2xx.
extern "C" bool delete_file(const char* szObjectName) {
  return guardFlag([&] {
    const auto key = arg(szObjectName);
    const Config cfg = config();
    requireAcceptableKey(key);
    send(cfg, Request{"DELETE", std::string(key), {}, {}});
    return true;
  });
}
