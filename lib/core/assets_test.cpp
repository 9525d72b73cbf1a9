/*
 * Checks the asset lookup, decompression and content types without the embedded table. The brotli
 * helper compresses texts at run time, and the AssetLookup fixture builds a small table from such
 * streams for the path tests. The decompression tests wrap their streams in single entries
 * instead, and the content type test needs only keys.
 */
#include "core/assets.h"

#include <brotli/encode.h>

#include <deque>

#include <gtest/gtest.h>

namespace tenurist::core {
namespace {

std::vector<std::uint8_t> brotli(const std::string& text, int quality = 9) {
    // On input, size is the room in the buffer; the encoder overwrites it with the compressed
    // length, to which the buffer is then cut.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A small table shaped like the real front end: the shell pages and a few files.
class AssetLookup : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : {"/index.html", "/main.html", "/project/list.html", "/_app/version.json",
                                "/favicon.ico", "/sub/index.html", "/空 格.txt"}) {
            // Entries hold only views and pointers into keys_ and streams_. A deque leaves
            // existing elements in place when it grows at the end, whereas a growing vector would
            // move short strings and leave their views dangling.
            streams_.push_back(brotli(std::string("contents of ") + key));
            entries_.push_back({keys_.emplace_back(key), streams_.back().data(), streams_.back().size()});
        }
        // Taken only after the loop, because entries_ may reallocate while it grows.
        table_ = {entries_.data(), entries_.size()};
    }
    std::deque<std::string> keys_;
    std::deque<std::vector<std::uint8_t>> streams_;
    std::vector<AssetEntry> entries_;
    AssetTable table_{};
};

TEST_F(AssetLookup, RequestPathsResolveInTheFallbackOrder) {
    // "/project" runs through all its candidates, since only "/project/list.html" exists, and ends
    // at the index page. "/%6Dain" becomes "/main" (0x6D is "m") and then matches with ".html"
    // added.
    const std::pair<const char*, const char*> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/main", "/main.html"},
        {"/project/list", "/project/list.html"},
        {"/project/list/", "/project/list.html"},
        {"/project", "/index.html"},
        {"/sub", "/sub/index.html"},
        {"/_app/version.json", "/_app/version.json"},
        {"/favicon.ico", "/favicon.ico"},
        {"/no/such/page", "/index.html"},
        {"/%E7%A9%BA%20%E6%A0%BC.txt", "/空 格.txt"},
        {"/%6Dain", "/main.html"},
        {"/bad%zz", "/index.html"},
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(resolve_asset(table_, path).key, key) << path;
}

TEST_F(AssetLookup, EachFallbackStepLeavesADebugRecord) {
    EXPECT_TRUE(resolve_asset(table_, "/index.html").debug_records.empty());
    // "main" misses once before "main.html" matches; "sub" also misses as "sub.html", which makes
    // two records.
    EXPECT_EQ(resolve_asset(table_, "/main").debug_records.size(), 1u);
    EXPECT_EQ(resolve_asset(table_, "/sub").debug_records.size(), 2u);
    const auto miss = resolve_asset(table_, "/nothing");
    ASSERT_EQ(miss.debug_records.size(), 3u);
    EXPECT_NE(miss.debug_records[0].find("nothing"), std::string::npos);
    // The third record names the final fallback, to which no further record belongs.
    EXPECT_NE(miss.debug_records[2].find("index.html"), std::string::npos);
}

TEST_F(AssetLookup, InvalidUtf8InAPathIsReplacedNotTrusted) {
    // "%FF" decodes to a lone byte that is not UTF-8; it must not match a key by accident.
    const auto result = resolve_asset(table_, "/%FFmain");
    EXPECT_EQ(result.key, "/index.html");
    // The three bytes are U+FFFD, the replacement character, in UTF-8; the record shows the name
    // after the repair.
    EXPECT_NE(result.debug_records.at(0).find("\xEF\xBF\xBDmain"), std::string::npos);
}

TEST_F(AssetLookup, FindIsExact) {
    EXPECT_NE(table_.find("/main.html"), nullptr);
    EXPECT_EQ(table_.find("main.html"), nullptr);
    EXPECT_EQ(table_.find("/MAIN.html"), nullptr);
}

TEST(AssetDecompression, StreamsDecodeToTheirExactBytes) {
    std::string big;
    // At 300000 bytes or more, the text cannot fit in the decoder's 64 KiB buffer and needs at
    // least five rounds (4 * 65536 = 262144). The varying numbers keep it from being one short
    // repeated pattern.
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i * 7919 % 1000003) + ",";
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    const std::string binary("\x00\x01\xFFRIFF\x00WEBP", 12);
    for (const std::string& text : {std::string(), std::string("<!doctype html>"), big, binary}) {
        for (const int quality : {0, 9}) {
            const auto stream = brotli(text, quality);
            const auto decoded = decompress_asset(AssetEntry{"/x", stream.data(), stream.size()});
            ASSERT_TRUE(decoded);
            EXPECT_EQ(*decoded, text);
        }
    }
}

TEST(AssetDecompression, CorruptOrTruncatedStreamsGiveNothing) {
    const auto stream = brotli("a fairly ordinary piece of text, repeated, repeated, repeated");
    // Half a stream leaves the decoder waiting for input, which must give nullopt and not the part
    // decoded so far.
    EXPECT_FALSE(decompress_asset(AssetEntry{"/x", stream.data(), stream.size() / 2}));
    std::vector<std::uint8_t> trailing = stream;
    // Here the stream itself finishes well, and the one byte left in available_in is what makes it
    // fail.
    trailing.push_back(0x42);
    EXPECT_FALSE(decompress_asset(AssetEntry{"/x", trailing.data(), trailing.size()}));
    const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(decompress_asset(AssetEntry{"/x", garbage, sizeof garbage}));
}

TEST(AssetContentTypes, FollowTheExtension) {
    // "/LOGO.PNG" covers the folding of upper case, and "/dir.v2/file" a dot that lies before the
    // last slash.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/_app/immutable/entry/start.js", "text/javascript; charset=utf-8"},
        {"/_app/immutable/assets/app.css", "text/css; charset=utf-8"},
        {"/_app/version.json", "application/json"},
        {"/_app/immutable/assets/logo.svg", "image/svg+xml"},
        {"/_app/immutable/assets/app_logo.webp", "image/webp"},
        {"/LOGO.PNG", "image/png"},
        {"/no_extension", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

}  // namespace
}  // namespace tenurist::core
