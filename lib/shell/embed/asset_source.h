// Turns a built front-end folder into C++ source: every file Brotli-compressed into
// a byte array, plus the table that the host's asset lookup reads. Used by the
// build-time tool `tenurist_embed`; kept apart from it so it can be tested.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tenurist::embed {

struct SourceFile {
    std::string key;    // "/index.html": path below the root, leading "/", forward slashes
    std::string bytes;  // the file's exact contents
};

// Every regular file below `root`, sorted by key (byte order). Throws
// std::runtime_error when the folder is missing or holds no "/index.html", because
// the lookup falls back to that page for every unknown address.
std::vector<SourceFile> collect_files(const std::filesystem::path& root);

// One complete Brotli stream of `bytes`. Throws std::runtime_error on failure.
std::string brotli_compress(std::string_view bytes, int quality);

// A C++ string literal (quotes included) holding exactly `bytes`, broken into
// lines; safe for any byte value.
std::string cpp_string_literal(std::string_view bytes);

// Writes the translation unit that defines tenurist::core::embedded_assets().
// Files with identical contents share one compressed array.
void write_asset_source(std::ostream& out, const std::vector<SourceFile>& files, int quality);

}  // namespace tenurist::embed
