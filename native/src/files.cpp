#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "boundary.h"

namespace quarvo {
namespace {

void requireLocal(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) throw InvalidInput("path");
  if (path.substr(0, 4) == "/vsi") throw InvalidInput("virtual file system path");
}

bool isRegular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void requireRegularFile(std::string_view path) {
  requireLocal(path);
  if (!isRegular(std::string(path))) throw InvalidInput("not a regular file");
}

void requireShapefileSet(std::string_view shp) {
  requireRegularFile(shp);
  const std::filesystem::path file{std::string(shp)};
  const std::string stem = file.stem().string();
  std::error_code ec;
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= stem.size() || name[stem.size()] != '.' ||
        !sameNameIgnoringCase(std::string_view(name).substr(0, stem.size()), stem))
      continue;
    if (!isRegular(entry.path().string())) throw InvalidInput("a file of the shapefile is not a regular file");
  }
  if (ec) throw InvalidInput("folder");
}

void requireFolder(std::string_view path) {
  requireLocal(path);
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw InvalidInput("not a folder");
}

std::string readSmallFile(std::string_view path, size_t maxBytes) {
  requireLocal(path);
  // Non-blocking, so that a FIFO does not hold the open; the type is checked
  // on what was opened.
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw InvalidInput("cannot open");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw InvalidInput("not a regular file");
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) throw InvalidInput("file too large");
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) throw InvalidInput("read");
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // The file may grow after the size was read.
    if (data.size() > maxBytes) throw InvalidInput("file too large");
  }
  return data;
}

bool replaceableFile(std::string_view path) {
  struct stat st {};
  if (::lstat(std::string(path).c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

}  // namespace quarvo
