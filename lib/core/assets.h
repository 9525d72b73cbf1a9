// The embedded front end: a generated table of Brotli-compressed files and the
// lookup that maps a request path to one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tenurist::core {

struct AssetEntry {
    std::string_view key;           // "/index.html", "/_app/version.json", ...
    const std::uint8_t* data;       // one complete Brotli stream
    std::size_t size;
};

struct AssetTable {
    const AssetEntry* entries;
    std::size_t count;
    const AssetEntry* find(std::string_view key) const;  // exact match
};

// The generated table compiled into the program (defined by the build).
const AssetTable& embedded_assets();

struct AssetResolution {
    std::string key;                        // the key chosen, always present in the table
    std::vector<std::string> debug_records; // one record per fallback step taken
};

// Lookup order: strip one trailing "/", percent-decode (invalid UTF-8 replaced),
// empty -> "index.html"; then name, name + ".html", name + "/index.html", "index.html".
AssetResolution resolve_asset(const AssetTable& table, std::string_view request_path);

// Decompresses one entry (a new decompression per call); nullopt for a corrupt stream.
std::optional<std::string> decompress_asset(const AssetEntry& entry);

// A content type that fits the key's extension ("text/html; charset=utf-8", ...).
std::string_view content_type_for(std::string_view key);

}  // namespace tenurist::core
