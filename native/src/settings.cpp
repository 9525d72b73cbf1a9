#include "settings.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quarvo {
namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::filesystem::path confPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&confPath), &info) == 0 || !info.dli_fname) return {};
  return std::filesystem::path(info.dli_fname).parent_path() / "quarvo.conf";
}

}  // namespace

// The file is read on each look-up: it is small, looked up rarely, and an edit
// takes effect without restarting the host.
std::optional<std::string> setting(const char* name) {
  if (const char* env = std::getenv(name); env && *env) return std::string(env);
  const auto path = confPath();
  if (path.empty()) return std::nullopt;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const auto eq = t.find('=');
    if (eq == std::string::npos || trim(t.substr(0, eq)) != name) continue;
    auto value = trim(t.substr(eq + 1));
    // A PEM key on one line writes its line breaks as \n.
    for (size_t pos = 0; (pos = value.find("\\n", pos)) != std::string::npos;) value.replace(pos, 2, "\n"), ++pos;
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

}  // namespace quarvo
