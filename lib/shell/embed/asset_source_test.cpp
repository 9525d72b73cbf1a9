/*
 * Checks the embedding tool from both ends: the table that the build compiled from the test
 * folder, and the separate steps of collecting, escaping and compressing. The table tests look
 * entries up by key and unpack them with the reference decoder, so they compare contents with the
 * files on disk and don't depend on the exact compressed bytes.
 */
#include "asset_source.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include "core/assets.h"

namespace {

namespace fs = std::filesystem;
using tenurist::core::AssetEntry;
using tenurist::core::embedded_assets;

// Unpacks exactly one stream. The loop runs for as long as the decoder reports that the 4096-byte
// buffer was too small; a truncated stream ends it asking for more input, which counts as failure,
// and so do bytes left over after the stream's end.
std::optional<std::string> unbrotli(const std::uint8_t* data, std::size_t size) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::string out;
    std::size_t in_left = size;
    const std::uint8_t* in = data;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t buffer[4096];
        std::size_t out_left = sizeof buffer;
        std::uint8_t* next = buffer;
        result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - out_left);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0) return std::nullopt;
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Searches linearly rather than by halves, so a lookup still works when the table's order is
// broken and only the order test fails.
const AssetEntry* entry_for(std::string_view key) {
    const auto& table = embedded_assets();
    for (std::size_t i = 0; i < table.count; ++i)
        if (table.entries[i].key == key) return &table.entries[i];
    return nullptr;
}

// The table compiled from testdata/ by the build must give back every file byte
// for byte: binary content, an empty file, nested folders and non-ASCII names.
TEST(EmbeddedTable, EveryFileDecompressesToItsBytes) {
    const fs::path root = TENURIST_EMBED_TESTDATA;
    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        ++files;
        // Builds the key as the table spells it: the file `nested/logo-copy.webp` below the root
        // becomes `/nested/logo-copy.webp`, with forward slashes on every platform.
        const std::string key = "/" + item.path().lexically_relative(root).generic_string();
        SCOPED_TRACE(key);
        const AssetEntry* entry = entry_for(key);
        ASSERT_NE(entry, nullptr);
        const auto bytes = unbrotli(entry->data, entry->size);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, read_file(item.path()));
    }
    // The loop finds files missing from the table; equal counts also rule out entries that have no
    // file. The lower bound keeps an almost empty test folder from passing.
    EXPECT_EQ(embedded_assets().count, files);
    EXPECT_GE(files, 6u);
}

TEST(EmbeddedTable, KeysAreSortedUniqueAndRooted) {
    const auto& table = embedded_assets();
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < table.count; ++i) {
        const auto key = table.entries[i].key;
        EXPECT_EQ(key.substr(0, 1), "/");
        EXPECT_EQ(key.find('\\'), std::string_view::npos) << key;
        EXPECT_TRUE(seen.insert(key).second) << key;
        if (i > 0) {
            // Strictly less, so two equal neighbours fail as well as two in the wrong order.
            EXPECT_LT(table.entries[i - 1].key, key);
        }
    }
}

TEST(EmbeddedTable, IdenticalFilesShareOneStream) {
    const AssetEntry* a = entry_for("/logo.webp");
    const AssetEntry* b = entry_for("/nested/logo-copy.webp");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Compares the pointers, not the contents: two separate arrays with the same bytes would fail
    // here.
    EXPECT_EQ(a->data, b->data);
    EXPECT_EQ(a->size, b->size);
    EXPECT_NE(entry_for("/index.html")->data, a->data);
}

TEST(CollectFiles, RefusesAFolderWithoutIndexPage) {
    const fs::path dir = fs::temp_directory_path() / "tenurist_embed_no_index";
    // Clears what an aborted earlier run may have left, since a leftover index page at the root
    // would make the first expectation fail.
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    // An index page in a subfolder doesn't count; only the one written to the root further down
    // makes the folder acceptable.
    std::ofstream(dir / "sub" / "index.html") << "not at the root";
    EXPECT_THROW(tenurist::embed::collect_files(dir), std::runtime_error);
    EXPECT_THROW(tenurist::embed::collect_files(dir / "missing"), std::runtime_error);
    std::ofstream(dir / "index.html") << "root";
    const auto files = tenurist::embed::collect_files(dir);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].key, "/index.html");
    EXPECT_EQ(files[1].key, "/sub/index.html");
    fs::remove_all(dir);
}

TEST(CppStringLiteral, EscapesWhatCouldChangeTheBytes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Special bytes become three-digit octal escapes, the longest C++ reads. So a zero byte
    // followed by the character 1 gives \000 and then a plain 1, and the digit can't be drawn into
    // the escape. Escaping the question mark prevents trigraphs.
    const Case cases[] = {
        {"", "\"\""},
        {"abc", "\"abc\""},
        {"a\"b\\c", "\"a\\042b\\134c\""},
        {"a?b", "\"a\\077b\""},
        {std::string("\0" "1", 2), "\"\\0001\""},
        {"\xff\n", "\"\\377\\012\""},
    };
    for (const auto& c : cases) EXPECT_EQ(tenurist::embed::cpp_string_literal(c.in), c.out) << c.out;
}

TEST(BrotliCompress, RoundTripsEmptyAndLargeInputs) {
    std::string large;
    // Each byte is 138 further on, modulo 251 (0, 138, 25, ...), so the input is the same on every
    // run. Its 300000 bytes need many rounds of the decoder's 4096-byte buffer.
    for (unsigned i = 0; i < 300000; ++i) large += static_cast<char>((i * 7919u) % 251u);
    for (const std::string& input : {std::string(), std::string("x"), large}) {
        const std::string packed = tenurist::embed::brotli_compress(input, 9);
        const auto back = unbrotli(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, input);
    }
}

}  // namespace
