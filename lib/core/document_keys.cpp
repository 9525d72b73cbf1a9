/*
 * Decides whether an object key names a right holder's document by splitting it at the slashes and
 * checking the four parts from left to right. The first part that fails supplies the reason. Keys
 * are compared as written, without normalising, so case counts.
 */
#include "core/document_keys.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tenurist::core {
namespace {

constexpr std::string_view kPrefix = "vqz";
constexpr std::array<std::string_view, 6> kDocumentKinds = {"frontIdCard", "backIdCard", "lqzZmcl",
                                                             "bdcZmcl",     "xyZmcl",     "fj"};
constexpr std::size_t kMaxHolderIdBytes = 100;
constexpr std::size_t kMaxNameBytes = 255;

// Empty parts are kept, so "vqz//fj/a.pdf" yields four parts with an empty id and
// "/vqz/R/fj/a.pdf" yields five. The views point into `key`.
std::vector<std::string_view> segments(std::string_view key) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = key.find('/', start);
        parts.push_back(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// The page's own rule for right holder ids: letters, digits, "_" and "-".
bool holder_id(std::string_view id) {
    // "undefined" and "null" consist of permitted letters, so they have to be refused by name.
    if (id.empty() || id.size() > kMaxHolderIdBytes || id == "undefined" || id == "null") return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

bool file_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Without the unsigned cast, bytes of non-ASCII UTF-8 names could be negative and count as
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '\\';
    });
}

}  // namespace

std::optional<std::string> document_key_refusal(std::string_view key) {
    const std::string refused = "the object key `" + std::string(key) + "` is not a document key (";
    const auto parts = segments(key);
    // The count is checked first because the checks below index parts 1 to 3.
    if (parts.size() != 4 || parts[0] != kPrefix) {
        return refused + "vqz/{right holder}/{document kind}/{file name})";
    }
    if (!holder_id(parts[1])) return refused + "the right holder id is not one)";
    if (std::find(kDocumentKinds.begin(), kDocumentKinds.end(), parts[2]) == kDocumentKinds.end()) {
        return refused + "no document kind is named `" + std::string(parts[2]) + "`)";
    }
    if (!file_name(parts[3])) return refused + "the file name is not usable)";
    return std::nullopt;
}

}  // namespace tenurist::core
