// Object storage over the S3 HTTP API, path-style ({endpoint}/{bucket}/{key}),
// signed with AWS signature version 4. Endpoint, bucket, region and keys are
// deployment settings (QUARVO_S3_*); none is built in and none is logged.
#include <curl/curl.h>

#include <cstdio>
#include <ctime>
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

std::optional<Config> config() {
  Config c;
  const std::pair<const char*, std::string*> names[] = {{"QUARVO_S3_ENDPOINT", &c.endpoint},
                                                        {"QUARVO_S3_BUCKET", &c.bucket},
                                                        {"QUARVO_S3_REGION", &c.region},
                                                        {"QUARVO_S3_ACCESS_KEY", &c.accessKey},
                                                        {"QUARVO_S3_SECRET_KEY", &c.secretKey}};
  for (auto [name, field] : names) {
    auto v = setting(name);
    if (!v) return std::nullopt;
    *field = *v;
  }
  while (!c.endpoint.empty() && c.endpoint.back() == '/') c.endpoint.pop_back();
  if (c.endpoint.rfind("http://", 0) != 0 && c.endpoint.rfind("https://", 0) != 0) return std::nullopt;
  return c;
}

// Keys come from the page; a key that could address something outside the
// intended object (dot segments, empty segments, a leading slash, control
// characters) is refused rather than normalised.
bool acceptableKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes || key.front() == '/' || !tenurist::platform::is_valid_utf8(key)) return false;
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f) return false;
  size_t start = 0;
  while (true) {
    const size_t end = key.find('/', start);
    const auto segment = key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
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

std::string authority(const std::string& endpoint) {
  const auto start = endpoint.find("://") + 3;
  return endpoint.substr(start, endpoint.find('/', start) - start);
}

std::string endpointPath(const std::string& endpoint) {
  const auto start = endpoint.find("://") + 3;
  const auto slash = endpoint.find('/', start);
  return slash == std::string::npos ? std::string() : endpoint.substr(slash);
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

// Sends one signed request; true only for a complete 2xx answer.
bool send(const Config& cfg, const Request& req) {
  initCurl();
  const std::string canonicalUri = endpointPath(cfg.endpoint) + "/" + uriEncode(cfg.bucket, false) + "/" +
                                   uriEncode(req.key, true);
  const std::string host = authority(cfg.endpoint);
  const std::string payloadHash = sha256Hex(req.body);

  char amzDate[17], day[9];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(amzDate, sizeof amzDate, "%Y%m%dT%H%M%SZ", &utc);
  std::strftime(day, sizeof day, "%Y%m%d", &utc);

  std::string canonicalHeaders, signedHeaders;
  if (!req.contentType.empty()) canonicalHeaders += "content-type:" + req.contentType + "\n", signedHeaders += "content-type;";
  canonicalHeaders += "host:" + host + "\nx-amz-content-sha256:" + payloadHash + "\nx-amz-date:" + amzDate + "\n";
  signedHeaders += "host;x-amz-content-sha256;x-amz-date";
  const std::string canonicalRequest = std::string(req.method) + "\n" + canonicalUri + "\n\n" + canonicalHeaders +
                                       "\n" + signedHeaders + "\n" + payloadHash;
  const std::string scope = std::string(day) + "/" + cfg.region + "/s3/aws4_request";
  const std::string toSign = "AWS4-HMAC-SHA256\n" + std::string(amzDate) + "\n" + scope + "\n" + sha256Hex(canonicalRequest);
  std::string signingKey = hmacSha256("AWS4" + cfg.secretKey, day);
  signingKey = hmacSha256(signingKey, cfg.region);
  signingKey = hmacSha256(signingKey, "s3");
  signingKey = hmacSha256(signingKey, "aws4_request");
  const std::string signature = hex(hmacSha256(signingKey, toSign));

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return false;
  struct curl_slist* headers = nullptr;
  auto addHeader = [&](const std::string& h) { headers = curl_slist_append(headers, h.c_str()); };
  addHeader("Host: " + host);
  addHeader("x-amz-content-sha256: " + payloadHash);
  addHeader(std::string("x-amz-date: ") + amzDate);
  addHeader("Authorization: AWS4-HMAC-SHA256 Credential=" + cfg.accessKey + "/" + scope +
            ", SignedHeaders=" + signedHeaders + ", Signature=" + signature);
  addHeader(req.contentType.empty() ? "Content-Type:" : "Content-Type: " + req.contentType);
  addHeader("Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerOwner(headers, curl_slist_free_all);

  const std::string url = cfg.endpoint.substr(0, cfg.endpoint.size() - endpointPath(cfg.endpoint).size()) + canonicalUri;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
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
  if (curl_easy_perform(c) != CURLE_OK) return false;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status < 300;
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
      if (i + 2 >= s.size()) throw InvalidInput("percent");
      const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) throw InvalidInput("percent");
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
  if (url.substr(0, 5) != "data:") throw InvalidInput("not a data URL");
  const auto comma = url.find(',');
  if (comma == std::string_view::npos) throw InvalidInput("data URL");
  std::string_view meta = url.substr(5, comma - 5);
  const std::string_view payload = url.substr(comma + 1);
  bool base64 = false;
  if (meta.size() >= 7 && meta.substr(meta.size() - 7) == ";base64") base64 = true, meta.remove_suffix(7);
  std::string type(meta.empty() ? "application/octet-stream" : meta);
  for (unsigned char c : type)
    if (c < 0x20 || c == 0x7f) throw InvalidInput("content type");
  const std::string bytes = base64 ? base64Decode(percentDecode(payload)) : percentDecode(payload);
  return {type, bytes};
}

}  // namespace

// Stores the bytes of a data URL (base64 or percent-encoded) under the object
// key with the data URL's content type; true once the store answered 2xx.
extern "C" bool upload_file(const char* szObjectName, const char* szFileContent) {
  return guardFlag([&] {
    const auto key = arg(szObjectName);
    auto cfg = config();
    if (!cfg || !acceptableKey(key)) return false;
    auto [type, bytes] = decodeDataUrl(arg(szFileContent));
    return send(*cfg, Request{"PUT", std::string(key), std::move(bytes), std::move(type)});
  });
}

// Fetches the object into szFilePath through a temporary file beside it that
// is renamed into place only after a complete 2xx answer.
extern "C" bool download_file(const char* szObjectName, const char* szFilePath) {
  return guardFlag([&] {
    const auto key = arg(szObjectName);
    const std::string target(arg(szFilePath));
    auto cfg = config();
    // The download replaces a regular file or makes a new one; it never writes
    // through a link or over a device, FIFO or folder at the path.
    if (!cfg || !acceptableKey(key) || target.empty() || !replaceableFile(target)) return false;
    std::string temp = target + ".partXXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
      close(fd);
      std::remove(temp.c_str());
      return false;
    }
    bool ok = send(*cfg, Request{"GET", std::string(key), {}, {}, file});
    ok = (std::fclose(file) == 0) && ok;
    std::error_code ec;
    if (ok && !replaceableFile(target)) ok = false;
    if (ok) std::filesystem::rename(temp, target, ec);
    if (!ok || ec) {
      std::filesystem::remove(temp, ec);
      return false;
    }
    return true;
  });
}

// Deletes the object; true once the store answered 2xx.
extern "C" bool delete_file(const char* szObjectName) {
  return guardFlag([&] {
    const auto key = arg(szObjectName);
    auto cfg = config();
    if (!cfg || !acceptableKey(key)) return false;
    return send(*cfg, Request{"DELETE", std::string(key), {}, {}});
  });
}

