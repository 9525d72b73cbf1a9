// Test-only loopback server: answers POST /call {"name", "args"} with the result
// of the matching libquarvo export, so browser and front-end tests exercise the
// real library (geometry, and object storage through the QUARVO_S3_* settings
// of its environment) instead of canned replies. Reply: {"ok": true, "value": ...} or
// {"ok": false, "error": {"code", "message"}} as the host answers a failure.
//
// Usage: geometry_server [port]   (port 0 or absent: any free port)
// Prints "listening 127.0.0.1:<port>" once ready; exits when stdin closes, so
// a test runner that dies does not leave it behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "quarvo.h"

namespace {

using json = nlohmann::json;

// Raised for a refused call; code and text go back to the page as the rejection.
struct CallError : std::runtime_error {
  CallError(std::string code, const std::string& message) : std::runtime_error(message), code(std::move(code)) {}
  std::string code;
};

json failure(const std::string& code, const std::string& message) {
  return {{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

// After an answer that may stand for a failure, the library says whether it
// was one, as the host asks it.
void throwIfFailed() {
  int32_t code = QUARVO_OK;
  const char* message = last_error(&code);
  if (code == QUARVO_OK) return;
  static const std::map<int32_t, std::string> names = {
      {QUARVO_INVALID_INPUT, "invalid_input"}, {QUARVO_GEOMETRY_FAILED, "geometry_failed"},
      {QUARVO_FILE_FAILED, "file_failed"},     {QUARVO_STORAGE_FAILED, "storage_failed"},
      {QUARVO_NOT_CONFIGURED, "not_configured"}};
  const auto name = names.find(code);
  throw CallError(name == names.end() ? "native_failed" : name->second, message);
}

json text(const char* result) {
  std::string value(result);
  if (value.empty()) throwIfFailed();
  return value;
}

json flag(bool result) {
  if (!result) throwIfFailed();
  return result;
}

// Reads typed arguments the way the host's bridge does: a missing or mistyped
// required key is refused, an optional one falls back to its default.
class Args {
 public:
  Args(std::string command, const json& args) : command_(std::move(command)), args_(args) {}

  std::string str(const std::string& key) const {
    const json& v = required(key);
    if (!v.is_string()) fail(key, "expected a string");
    std::string text = v.get<std::string>();
    // The host refuses such a text before the library is called; passed on
    // here it would be cut short at the NUL without a word.
    if (text.find('\0') != std::string::npos)
      throw CallError("invalid_string_argument",
                      "invalid string argument for command `" + command_ + "`: `" + key + "` holds a NUL character");
    return text;
  }
  bool boolean(const std::string& key) const {
    const json& v = required(key);
    if (!v.is_boolean()) fail(key, "expected a boolean");
    return v.get<bool>();
  }
  double number(const std::string& key, std::optional<double> fallback = std::nullopt) const {
    const json* v = find(key);
    if ((v == nullptr || v->is_null()) && fallback) return *fallback;
    if (v == nullptr || v->is_null()) fail(key, "missing");
    if (!v->is_number()) fail(key, "expected a number");
    return v->get<double>();
  }
  int32_t int32(const std::string& key, std::optional<int32_t> fallback = std::nullopt) const {
    const json* v = find(key);
    if ((v == nullptr || v->is_null()) && fallback) return *fallback;
    if (v == nullptr || v->is_null()) fail(key, "missing");
    if (!v->is_number_integer()) fail(key, "expected an integer");
    const auto n = v->get<int64_t>();
    if (n < INT32_MIN || n > INT32_MAX) fail(key, "out of the 32-bit range");
    return static_cast<int32_t>(n);
  }

 private:
  const json* find(const std::string& key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }
  const json& required(const std::string& key) const {
    const json* v = find(key);
    if (v == nullptr || v->is_null()) fail(key, "missing");
    return *v;
  }
  [[noreturn]] void fail(const std::string& key, const std::string& reason) const {
    throw CallError("invalid_args", "invalid args `" + key + "` for command `" + command_ + "`: " + reason);
  }

  std::string command_;
  const json& args_;
};

using Command = std::function<json(const Args&)>;

const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"is_valid", [](const Args& a) { return flag(is_valid(a.str("szGeometry").c_str())); }},
      {"difference",
       [](const Args& a) {
         return text(difference(a.str("szGeometry1").c_str(), a.str("szGeometry2").c_str()));
       }},
      {"merge_multi_polygon",
       [](const Args& a) {
         return text(merge_multi_polygon(a.str("szPolygon1").c_str(), a.number("dTolerance", 1e-10)));
       }},
      {"polygon_hole",
       [](const Args& a) {
         return text(polygon_hole(a.str("szPolygon1").c_str(), a.str("szPolygon2").c_str()));
       }},
      {"check_and_fix_overlapped",
       [](const Args& a) {
         const std::string geometries = a.str("szGeometries");
         const bool fix = a.boolean("bFix");
         return text(check_and_fix_overlapped(geometries.c_str(), fix, a.number("dFixAreaThreshold")));
       }},
      {"read_shp",
       [](const Args& a) {
         const std::string path = a.str("szFilePath");
         return text(read_shp(path.c_str(), a.int32("nEpsg", 4236)));
       }},
      {"upload_file",
       [](const Args& a) {
         const std::string key = a.str("szObjectName");
         return flag(upload_file(key.c_str(), a.str("szFileContent").c_str()));
       }},
      {"delete_file", [](const Args& a) { return flag(delete_file(a.str("szObjectName").c_str())); }},
  };
  return table;
}

json call(const std::string& body) {
  json request;
  try {
    request = json::parse(body);
  } catch (const json::exception&) {
    return failure("invalid_args", "request is not JSON");
  }
  if (!request.is_object() || !request.contains("name") || !request["name"].is_string()) {
    return failure("invalid_args", "request needs a string `name`");
  }
  const std::string name = request["name"].get<std::string>();
  const auto it = commands().find(name);
  if (it == commands().end()) return failure("not_found", "Command " + name + " not found");
  const json args = request.value("args", json::object());
  try {
    return {{"ok", true}, {"value", it->second(Args(name, args))}};
  } catch (const CallError& e) {
    return failure(e.code, e.what());
  }
}

// The reply body. Text that is not UTF-8 only shows when the reply is written,
// so that is where it is caught (a throw here would end the whole server).
std::string answer(const std::string& body) {
  json reply = call(body);
  try {
    return reply.dump();
  } catch (const json::exception&) {
    const std::string name = json::parse(body, nullptr, false).value("name", "");
    return failure("invalid_native_result", "invalid native result for command `" + name + "`: the text is not valid UTF-8")
        .dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

bool send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void reply(int fd, int status, const std::string& reason, const std::string& body) {
  send_all(fd, "HTTP/1.1 " + std::to_string(status) + " " + reason +
                   "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

constexpr size_t kMaxRequest = 64 * 1024 * 1024;

// One request per connection: enough for a test client, and nothing to keep alive.
void serve(int fd) {
  std::string data;
  char buf[65536];
  size_t header_end = std::string::npos;
  while (header_end == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || data.size() > kMaxRequest) return;
    data.append(buf, static_cast<size_t>(n));
    header_end = data.find("\r\n\r\n");
  }
  const std::string head = data.substr(0, header_end);
  size_t length = 0;
  for (size_t pos = head.find("\r\n"); pos != std::string::npos; pos = head.find("\r\n", pos + 2)) {
    const size_t colon = head.find(':', pos + 2);
    const size_t next = head.find("\r\n", pos + 2);
    if (colon == std::string::npos || (next != std::string::npos && colon > next)) continue;
    std::string key = head.substr(pos + 2, colon - pos - 2);
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "content-length") length = std::strtoull(head.c_str() + colon + 1, nullptr, 10);
  }
  if (head.rfind("POST /call ", 0) != 0) return reply(fd, 404, "Not Found", R"({"ok":false,"error":"POST /call only"})");
  if (length > kMaxRequest) return reply(fd, 413, "Payload Too Large", R"({"ok":false,"error":"too large"})");
  std::string body = data.substr(header_end + 4);
  while (body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    body.append(buf, static_cast<size_t>(n));
  }
  body.resize(length);
  reply(fd, 200, "OK", answer(body));
}

}  // namespace

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return std::perror("socket"), 1;
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never a wider interface
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::perror("bind"), 1;
  if (::listen(listener, 64) != 0) return std::perror("listen"), 1;
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("listening 127.0.0.1:%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  std::thread([] {
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();

  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR) continue;
      std::perror("accept");
      return 1;
    }
    std::thread([fd] {
      serve(fd);
      ::close(fd);
    }).detach();
  }
}
