/*
 * Checks paths given by the caller before the library opens or replaces anything at them, and
 * reads small files whole. The `require...` functions return nothing and throw when a check fails:
 * InvalidInput for a path that is refused by its text alone, FileFailure for what the file system
 * reports. The text check in `requireLocal` comes before any system call in each of them and in
 * `readSmallFile`. `replaceableFile` differs: it answers true or false and leaves the failure to
 * its caller.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "boundary.h"

namespace quarvo {
namespace {

// The files GDAL's shapefile driver may open beside a .shp of the same name.
constexpr std::array<std::string_view, 9> kShapefileParts = {"shp", "shx", "dbf", "prj", "cpg",
                                                             "qix", "sbn", "sbx", "qpj"};

std::string named(std::string_view path) { return "\u201C" + std::string(path) + "\u201D"; }

// An embedded NUL is refused because `c_str()` would end the path there, so the file checked would
// not be the one named. The "/vsi" prefix is how GDAL marks its virtual file systems.
void requireLocal(std::string_view path) {
  if (path.empty()) throw InvalidInput("文件路径为空");
  if (path.find('\0') != std::string_view::npos) throw InvalidInput("文件路径含有空字符");
  if (path.substr(0, 4) == "/vsi") throw InvalidInput("不能读取虚拟文件系统中的文件：" + named(path));
}

// Takes errno as an argument so that it is read right after the failing call; building the message
// could change it.
[[noreturn]] void failOpening(std::string_view path, int error) {
  if (error == ENOENT) throw FileFailure("文件不存在：" + named(path));
  throw FileFailure("无法打开文件" + named(path) + "：" + std::strerror(error));
}

bool isRegular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Compares byte by byte, folding case as the C locale functions do. The sizes must be compared
// first, since `std::equal` reads as many characters of `b` as `a` has. The casts keep negative
// chars, as in UTF-8 names, out of `tolower`.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void requireRegularFile(std::string_view path) {
  requireLocal(path);
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) failOpening(path, errno);
  if (!S_ISREG(st.st_mode)) throw FileFailure("不是普通文件：" + named(path));
}

void requireShapefileSet(std::string_view shp) {
  requireRegularFile(shp);
  const std::filesystem::path file{std::string(shp)};
  const std::string stem = file.stem().string();
  std::error_code ec;
  // A bare "parcels.shp" has no parent path, and an empty path cannot be listed.
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  // Only the parts GDAL opens matter: other entries of the same name (a
  // "parcels.backup" folder beside "parcels.shp") are not read.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // For "parcels.shp" the stem has 7 characters: "PARCELS.DBF" has its dot at index 7 and goes
    // on to the extension check, "parcels2.dbf" has '2' there and is passed over.
    if (name.size() <= stem.size() || name[stem.size()] != '.' ||
        !sameNameIgnoringCase(std::string_view(name).substr(0, stem.size()), stem))
      continue;
    const std::string_view extension = std::string_view(name).substr(stem.size() + 1);
    const bool part = std::any_of(kShapefileParts.begin(), kShapefileParts.end(),
                                  [&](std::string_view p) { return sameNameIgnoringCase(extension, p); });
    if (part && !isRegular(entry.path().string())) {
      throw FileFailure("shapefile 的组成文件不是普通文件：" + named(entry.path().string()));
    }
  }
  // When the folder cannot be opened the loop runs zero times, so without this check the set would
  // pass unexamined.
  if (ec) throw FileFailure("无法读取文件夹" + named(folder.string()) + "：" + ec.message());
}

void requireFolder(std::string_view path) {
  requireLocal(path);
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw FileFailure("文件夹不存在：" + named(path));
  }
}

std::string readSmallFile(std::string_view path, size_t maxBytes) {
  requireLocal(path);
  // Non-blocking, so that a FIFO does not hold the open; the type is checked
  // on what was opened.
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) failOpening(path, errno);
  // Closes the descriptor on each way out, the throws below included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw FileFailure("不是普通文件：" + named(path));
  const std::string tooLarge = "文件过大（超过 " + std::to_string(maxBytes) + " 字节）：" + named(path);
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) throw InvalidInput(tooLarge);
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) throw FileFailure("读取文件失败" + named(path) + "：" + std::strerror(errno));
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // The file may grow after the size was read.
    if (data.size() > maxBytes) throw InvalidInput(tooLarge);
  }
  return data;
}

// Uses lstat, so a link is judged itself and not by its target. Errors other than ENOENT answer
// false, as nothing is then known about the path.
bool replaceableFile(std::string_view path) {
  struct stat st {};
  if (::lstat(std::string(path).c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

}  // namespace quarvo
