/*
 * Turns a request path into a key of the asset table, unpacks a table entry and names its content
 * type. resolve_asset yields only a key, which still has to go through AssetTable::find to get the
 * entry that decompress_asset takes; content_type_for works from the key alone. No result is kept
 * between calls, so each depends only on its arguments.
 */
#include "core/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/utf8.h"

namespace tenurist::core {
namespace {

// Gives 0 to 15, or -1 for a character that is not a hex digit, which tells percent_decode to
// leave the "%" alone.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%zz" and a "%" near the end are kept as they are.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist: for "%41" the last index is 2, below the size 3, and the byte
        // becomes 4 * 16 + 1 = 65, "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    // The repair has to wait for the whole text, since one character may be spread over several
    // escapes, as in "%E7%A9%BA".
    return platform::to_valid_utf8(out);
}

}  // namespace

// Scans in table order, so the first of two equal keys wins; the pointer refers into the table's
// own array.
const AssetEntry* AssetTable::find(std::string_view key) const {
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].key == key) return &entries[i];
    }
    return nullptr;
}

AssetResolution resolve_asset(const AssetTable& table, std::string_view request_path) {
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    const std::string path = percent_decode(request_path);
    // The first character is dropped unread because it is taken to be the leading "/", which is
    // put back when the key is built.
    const std::string name = path.empty() ? "index.html" : path.substr(1);

    AssetResolution result;
    const std::array<std::string, 3> candidates = {name, name + ".html", name + "/index.html"};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string key = "/" + candidates[i];
        if (table.find(key)) {
            result.key = key;
            return result;
        }
        const std::string next = i + 1 < candidates.size() ? candidates[i + 1] : std::string("index.html");
        result.debug_records.push_back("asset " + candidates[i] + " not found; fallback to " + next);
    }
    // This last resort is not looked up, so the table must hold "/index.html" for the key to lead
    // anywhere.
    result.key = "/index.html";
    return result;
}

std::optional<std::string> decompress_asset(const AssetEntry& entry) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    std::size_t available_in = entry.size;
    const std::uint8_t* next_in = entry.data;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // A truncated stream ends the loop by asking for more input and a damaged one by an error;
    // neither counts as success below.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // Only the filled part of the buffer is taken, as the last round seldom fills it.
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    }
    // Trailing bytes after a finished stream also make the entry corrupt.
    const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
    BrotliDecoderDestroyInstance(state);
    if (!ok) return std::nullopt;
    return out;
}

std::string_view content_type_for(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".webp", "image/webp"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
        {".pbf", "application/x-protobuf"},
    };
    const auto slash = key.rfind('/');
    const auto dot = key.rfind('.');
    // A dot before the last slash belongs to a directory: "/dir.v2/file" has no extension.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string_view extension = key.substr(dot);
        for (const auto& [ext, type] : kTypes) {
            // The sizes must match first because std::equal reads as many characters from the
            // extension as ext has. Only the key's letters are folded, so table extensions must be
            // lower case.
            if (ext.size() == extension.size() &&
                std::equal(ext.begin(), ext.end(), extension.begin(),
                           [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); })) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace tenurist::core
