#include "interface/host_commands.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "interface/dispatch_call.h"
#include "interface/native_library.h"

namespace tenurist::interface {
namespace {

using nlohmann::json;
using testing::dispatch_and_wait;

// The process-wide library is chosen on first use, so the stand-in is named
// before any test runs.
const bool kFakeLibraryChosen = (use_native_library_at(FAKE_QUARVO_PATH), true);

class HostCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kFakeLibraryChosen);
        install_host_commands();
    }
};

TEST_F(HostCommands, NativeCommandsRunThroughTheDispatcher) {
    EXPECT_EQ(native_library_path(), FAKE_QUARVO_PATH);
    const auto valid = dispatch_and_wait("is_valid", json{{"szGeometry", "{}"}});
    ASSERT_TRUE(valid);
    EXPECT_TRUE(valid->ok);
    EXPECT_EQ(valid->json, "true");

    const auto shp = dispatch_and_wait("read_shp", json{{"szFilePath", "/tmp/a.shp"}});
    ASSERT_TRUE(shp);
    EXPECT_EQ(shp->json, "\"/tmp/a.shp|4236\"");
}

TEST_F(HostCommands, TheEnvironmentCannotChooseAnotherLibrary) {
    // Only BUILD_NUMBER is read from the environment: a variable naming a
    // library would let whoever starts the program load code of their choice.
    ::setenv("TENURIST_NATIVE_LIBRARY", "/elsewhere/libquarvo.so", 1);
    const std::string chosen = native_library_path();
    ::unsetenv("TENURIST_NATIVE_LIBRARY");
    EXPECT_EQ(chosen, FAKE_QUARVO_PATH);
}

TEST_F(HostCommands, BodyFailuresAnswerWithTextsNamingTheCommand) {
    const auto missing = dispatch_and_wait("clip_shp", json{{"szShpFile", "a"}, {"szClipPolygon", "b"}});
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->ok);
    EXPECT_EQ(missing->json.rfind("native export missing for command `clip_shp`: ", 0), 0u) << missing->json;

    const auto not_text = dispatch_and_wait("difference", json{{"szGeometry1", "a"}, {"szGeometry2", "b"}});
    ASSERT_TRUE(not_text);
    EXPECT_FALSE(not_text->ok);
    EXPECT_EQ(not_text->json, "invalid native result for command `difference`: the text is not valid UTF-8");

    const auto bad_args = dispatch_and_wait("buffer_round", json{{"szGeometry", "g"}, {"dDistance", 1}});
    ASSERT_TRUE(bad_args);
    EXPECT_EQ(bad_args->json,
              "invalid args `nQuadSegs` for command `buffer_round`: command buffer_round missing required key nQuadSegs");
}

TEST_F(HostCommands, RecordsIgnoreTheirArguments) {
    for (const json& payload : {json::object(), json{{"x", 1}}, json::array()}) {
        const auto version = dispatch_and_wait("get_app_version", payload);
        ASSERT_TRUE(version);
        EXPECT_TRUE(version->ok);
        EXPECT_EQ(json::parse(version->json)["version"], TENURIST_VERSION);
        const auto device = dispatch_and_wait("get_device_info", payload);
        ASSERT_TRUE(device);
        EXPECT_TRUE(device->ok);
        EXPECT_EQ(json::parse(device->json)["os_type"], "linux");
    }
}

}  // namespace
}  // namespace tenurist::interface
