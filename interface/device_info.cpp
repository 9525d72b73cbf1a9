/*
 * Builds the JSON records that describe the program and the machine it runs on. A device record
 * copies its version fields from app_version(), so the two records agree, and derives its uuid
 * from the host name alone: the same name gives the same uuid on every run. The digest comes from
 * OpenSSL, which prepare_digests() sets up beforehand. No state is kept here between calls.
 */
#include "interface/device_info.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "platform/platform.h"
#include "platform/utf8.h"

#ifndef TENURIST_VERSION
#error "TENURIST_VERSION must be defined by the build"
#endif

namespace tenurist::interface {
namespace {

// 6ba7b810-9dad-11d1-80b4-00c04fd430c8
constexpr std::array<std::uint8_t, 16> kDnsNamespace = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                                        0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// Hashes prefix and data as one continuous message, in two updates, so the two need not be joined
// in memory first.
std::array<std::uint8_t, 20> sha1(std::string_view prefix, std::string_view data) {
    std::array<std::uint8_t, 20> digest{};
    unsigned int size = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The chain stops at the first step that fails, a null context included. The result is only
    // kept in ok, so that the context is freed before the throw; EVP_MD_CTX_free accepts null.
    const bool ok = context && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, prefix.data(), prefix.size()) == 1 &&
                    EVP_DigestUpdate(context, data.data(), data.size()) == 1 &&
                    EVP_DigestFinal_ex(context, digest.data(), &size) == 1 && size == digest.size();
    EVP_MD_CTX_free(context);
    if (!ok) throw std::runtime_error("SHA-1 is not available");
    return digest;
}

std::string build_number() {
    const char* value = std::getenv("BUILD_NUMBER");
    // Text that is not UTF-8 counts as unset, because dumping it as JSON would throw. A variable
    // that is set but empty is passed on as "".
    if (!value || !platform::is_valid_utf8(value)) return "1";
    return value;
}

}  // namespace

// OpenSSL does this work once per process, so a repeated call changes nothing.
void prepare_digests() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr); }

std::string uuid_v5_dns(std::string_view name) {
    const std::string_view ns(reinterpret_cast<const char*>(kDnsNamespace.data()), kDnsNamespace.size());
    auto bytes = sha1(ns, name);
    // Only the top four bits are replaced: a digest byte 0xA3 becomes 0x53. Below, the top two
    // bits become 10, so 0xDB becomes 0x9B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);  // version 5
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // A UUID takes the first 16 of the 20 digest bytes. The hyphens before bytes 4, 6, 8 and 10
    // give groups of 8, 4, 4, 4 and 12 digits.
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

nlohmann::ordered_json app_version() {
    nlohmann::ordered_json record;
    record["version"] = TENURIST_VERSION;
    record["build_number"] = build_number();
    record["platform"] = kOsName;
    return record;
}

nlohmann::ordered_json device_info(const std::string& host_name) {
    const auto version = app_version();
    nlohmann::ordered_json record;
    record["uuid"] = uuid_v5_dns(host_name);
    record["hostname"] = host_name;
    record["os_type"] = kOsName;
    record["version"] = version["version"];
    record["build_number"] = version["build_number"];
    return record;
}

nlohmann::ordered_json device_info() { return device_info(platform::local_host_name()); }

}  // namespace tenurist::interface
