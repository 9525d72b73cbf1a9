/*
 * Checks the uuid derivation against fixed values and both records against their exact JSON text.
 * Comparing the whole dump rather than single fields also pins the order of the keys. Tests that
 * change BUILD_NUMBER hold a BuildNumber object, so the variable is back to its earlier state when
 * they end, even after a failed assertion.
 */
#include "interface/device_info.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tenurist::interface {
namespace {

// BUILD_NUMBER for one test, restored afterwards.
class BuildNumber {
public:
    BuildNumber() {
        // The value is copied, because a later setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("BUILD_NUMBER")) saved_ = old;
    }
    ~BuildNumber() {
        // An empty optional means the variable was unset, which is not the same as set to "", so
        // it is removed again rather than emptied.
        if (saved_) {
            ::setenv("BUILD_NUMBER", saved_->c_str(), 1);
        } else {
            ::unsetenv("BUILD_NUMBER");
        }
    }
    void set(const char* value) { ::setenv("BUILD_NUMBER", value, 1); }
    void unset() { ::unsetenv("BUILD_NUMBER"); }

private:
    std::optional<std::string> saved_;
};

TEST(DeviceInfo, UuidV5MatchesPublishedAndKnownVectors) {
    // The empty name hashes the namespace bytes alone, the two spellings of host-01 show that case
    // matters, and the last name covers multi-byte UTF-8.
    const std::pair<const char*, const char*> cases[] = {
        {"python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
        {"", "4ebd0208-8328-5d69-8c44-ec50939c0967"},
        {"Host-01", "b78e1d71-bab8-5221-8cd1-caed6d42b2b9"},
        {"host-01", "0c2ad150-d806-5a91-8acf-72dc1b2ba8e9"},
        {"林权", "923682d1-3b6b-5ca2-9312-8a8feca0e8b8"},
    };
    for (const auto& [name, uuid] : cases) EXPECT_EQ(uuid_v5_dns(name), uuid) << name;
}

TEST(DeviceInfo, AppVersionReadsBuildNumberAtEachCall) {
    BuildNumber env;
    const std::string os(kOsName);
    env.unset();
    EXPECT_EQ(app_version().dump(), R"({"version":")" TENURIST_VERSION R"(","build_number":"1","platform":")" + os + "\"}");
    // Set but empty is an answer of its own; only an unset or unreadable value becomes "1".
    env.set("");
    EXPECT_EQ(app_version()["build_number"], "");
    env.set("42");
    EXPECT_EQ(app_version()["build_number"], "42");
    env.set("43");
    EXPECT_EQ(app_version()["build_number"], "43");
    // The byte 0xFF occurs nowhere in valid UTF-8, so the fallback applies.
    env.set("bad\xFF");
    EXPECT_EQ(app_version()["build_number"], "1");
    EXPECT_EQ(os, "linux");
}

TEST(DeviceInfo, RecordHasItsKeysInOrder) {
    BuildNumber env;
    env.set("7");
    EXPECT_EQ(device_info("host-01").dump(),
              R"({"uuid":"0c2ad150-d806-5a91-8acf-72dc1b2ba8e9","hostname":"host-01","os_type":"linux",)"
              R"("version":")" TENURIST_VERSION R"(","build_number":"7"})");
    // An empty host name is still accepted and gives the uuid of the empty name from the first
    // test.
    env.set("");
    EXPECT_EQ(device_info("").dump(),
              R"({"uuid":"4ebd0208-8328-5d69-8c44-ec50939c0967","hostname":"","os_type":"linux",)"
              R"("version":")" TENURIST_VERSION R"(","build_number":""})");
    env.unset();
    const auto here = device_info();
    EXPECT_EQ(here["hostname"], platform::local_host_name());
    EXPECT_EQ(here["uuid"], uuid_v5_dns(platform::local_host_name()));
    EXPECT_EQ(here["build_number"], "1");
}

}  // namespace
}  // namespace tenurist::interface
