/*
 * Checks that decoded front-end files are cached by stored stream and that failures are not. A
 * counting decoder wraps the real one, so the tests see how often the cache falls through to it.
 * Entries come from the embedded table, except for one corrupt entry built by hand.
 */
#include "shell/scheme_handler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using tenurist::core::AssetEntry;
using tenurist::core::decompress_asset;
using tenurist::core::embedded_assets;
using tenurist::shell::DecodedAssets;

// Counts the decodings of each key while decoding for real.
struct CountingDecoder {
    // A pointer, because the decoder is copied into a std::function and the copies must count into
    // the test's own map.
    std::map<std::string, int>* counts;
    std::optional<std::string> operator()(const AssetEntry& entry) const {
        ++(*counts)[std::string(entry.key)];
        return decompress_asset(entry);
    }
};

const AssetEntry& entry(std::string_view key) {
    const AssetEntry* found = embedded_assets().find(key);
    // Throwing names the missing asset instead of dereferencing null.
    if (!found) throw std::runtime_error("no test entry " + std::string(key));
    return *found;
}

TEST(DecodedAssets, DecodesEachStoredStreamOnceAcrossRequests) {
    std::map<std::string, int> counts;
    DecodedAssets decoded{CountingDecoder{&counts}};
    for (const std::string_view key : {"/index.html", "/index.html", "/logo.webp", "/nested/logo-copy.webp",
                                       "/nested/all-bytes.bin", "/index.html", "/nested/all-bytes.bin"}) {
        const auto bytes = decoded.bytes(entry(key));
        ASSERT_TRUE(bytes) << key;
        // The expected bytes are decoded directly, bypassing the counter.
        EXPECT_EQ(bytes->toStdString(), *decompress_asset(entry(key))) << key;
    }
    // The two pictures are one stored stream, so only the first of them is decoded.
    EXPECT_EQ(counts, (std::map<std::string, int>{{"/index.html", 1}, {"/logo.webp", 1}, {"/nested/all-bytes.bin", 1}}));
}

TEST(DecodedAssets, ACorruptStreamFailsEveryRequestAndAnEmptyFileIsServed) {
    static constexpr std::array<std::uint8_t, 4> kGarbage = {0xff, 0x00, 0x13, 0x37};
    const AssetEntry corrupt{"/broken.js", kGarbage.data(), kGarbage.size()};
    std::map<std::string, int> counts;
    DecodedAssets decoded{CountingDecoder{&counts}};
    EXPECT_FALSE(decoded.bytes(corrupt));
    EXPECT_FALSE(decoded.bytes(corrupt));
    // Two decodings show that the failure was not cached.
    EXPECT_EQ(counts["/broken.js"], 2);

    const auto empty = decoded.bytes(entry("/empty.txt"));
    // An empty file must yield an empty array, not the nullopt that signals corruption.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

}  // namespace
