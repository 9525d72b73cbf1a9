#include "interface/host_commands.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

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

// Installing anew for each test also clears a grant that an earlier test may have stored. A failed
// assertion in SetUp keeps the test body from running.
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
    // The call names no second argument, so the default 4236 arrives at the library. The escaped
    // quotes belong to the reply, which is a JSON string.
    EXPECT_EQ(shp->json, "\"/tmp/a.shp|4236\"");
}

TEST_F(HostCommands, TheEnvironmentCannotChooseAnotherLibrary) {
    // Only BUILD_NUMBER is read from the environment: a variable naming a
    // library would let whoever starts the program load code of their choice.
    ::setenv("TENURIST_NATIVE_LIBRARY", "/elsewhere/libquarvo.so", 1);
    // The path is copied before the variable is removed, so the environment is restored before the
    // expectation can fail.
    const std::string chosen = native_library_path();
    ::unsetenv("TENURIST_NATIVE_LIBRARY");
    EXPECT_EQ(chosen, FAKE_QUARVO_PATH);
}

TEST_F(HostCommands, BodyFailuresAnswerWithTextsNamingTheCommand) {
    const auto missing = dispatch_and_wait("clip_shp", json{{"szShpFile", "a"}, {"szClipPolygon", "b"}});
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->ok);
    // rfind with position 0 finds a match only at the start, so this tests a prefix. The reason
    // after the colon is left open.
    EXPECT_EQ(missing->json.rfind("native export missing for command `clip_shp`: ", 0), 0u) << missing->json;

    const auto not_text = dispatch_and_wait("difference", json{{"szGeometry1", "a"}, {"szGeometry2", "b"}});
    ASSERT_TRUE(not_text);
    EXPECT_FALSE(not_text->ok);
    EXPECT_EQ(not_text->json, "invalid native result for command `difference`: the text is not valid UTF-8");

    const auto bad_args = dispatch_and_wait("buffer_round", json{{"szGeometry", "g"}, {"dDistance", 1}});
    ASSERT_TRUE(bad_args);
    EXPECT_EQ(bad_args->json,
              "invalid args `nQuadSegs` for command `buffer_round`: command buffer_round missing required key nQuadSegs");
    EXPECT_EQ(bad_args->code, "invalid_args");
    EXPECT_EQ(missing->code, "native_export_missing");
    EXPECT_EQ(not_text->code, "invalid_native_result");
}

// A failure the library reports comes back with its code and its own
// message for the user; a false that is an answer stays an answer.
TEST_F(HostCommands, TheLibrarysFailuresComeBackWithTheirCodeAndMessage) {
    const struct {
        const char* geometry;
        bool ok;
        const char* code;
        const char* text;
    } cases[] = {
        {"fail:1:GeoJSON 无效：JSON syntax", false, "invalid_input", "GeoJSON 无效：JSON syntax"},
        {"fail:2:图形无法处理：TopologyException", false, "geometry_failed", "图形无法处理：TopologyException"},
        {"fail:3:文件不存在", false, "file_failed", "文件不存在"},
        {"fail:4:对象存储出错", false, "storage_failed", "对象存储出错"},
        {"fail:5:对象存储没有设置", false, "not_configured", "对象存储没有设置"},
        {"fail:6:内存不足", false, "native_failed", "内存不足"},
        {"fail:42:", false, "native_failed", "the native library failed with code 42"},
        {"bad", true, "", "false"},
        {"ok", true, "", "true"},
    };
    for (const auto& c : cases) {
        const auto reply = dispatch_and_wait("is_valid", json{{"szGeometry", c.geometry}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->ok, c.ok) << c.geometry;
        EXPECT_EQ(reply->code, c.code) << c.geometry;
        EXPECT_EQ(reply->json, c.text) << c.geometry;
    }
}

TEST_F(HostCommands, StorageCommandsReachOnlyDocumentKeysAndWritableFolders) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("tenurist-storage-" + std::to_string(::getpid()));
    fs::create_directories(root / "Downloads");
    const core::Grant grant({(root / "cache").string(), (root / "Downloads").string(), (root / "data").string()}, {});
    install_host_commands(&grant);
    // fake_call_count does not count itself, so reading it leaves the number unchanged.
    auto* calls = process_native_library().lookup<int()>("fake_call_count");

    struct Case {
        const char* command;
        json args;
        const char* answer;  // the reply's text: the library's answer, or why it was not asked
    };
    // This lies beside Downloads and in none of the three folders given to the grant.
    const std::string outside = (root / "elsewhere.txt").string();
    const std::string download = (root / "Downloads" / "a.pdf").string();
    const Case cases[] = {
        {"upload_file", {{"szObjectName", "vqz/R/fj/a.pdf"}, {"szFileContent", "data:,x"}}, "false"},
        {"upload_file", {{"szObjectName", "vqz/razozu/quarvo_vqz_version.json"}, {"szFileContent", "data:,x"}},
         "refused for command `upload_file`: the object key `vqz/razozu/quarvo_vqz_version.json` is not a document "
         "key (vqz/{right holder}/{document kind}/{file name})"},
        {"delete_file", {{"szObjectName", "vqz/R/other/a.pdf"}},
         "refused for command `delete_file`: the object key `vqz/R/other/a.pdf` is not a document key (no document "
         "kind is named `other`)"},
        {"download_file", {{"szObjectName", "vqz/R/fj/a.pdf"}, {"szFilePath", "a.pdf"}},
         "refused for command `download_file`: the download path `a.pdf` is relative; an absolute path is required"},
        {"download_file", {{"szObjectName", "vqz/R/fj/a.pdf"}, {"szFilePath", outside}},
         "refused for command `download_file`: the download path `"},
        // Allowed: the stand-in library has no such export, so the call got as far as the library.
        {"download_file", {{"szObjectName", "vqz/razozu/quarvo_vqz_version.json"}, {"szFilePath", download}},
         "native export missing for command `download_file`: "},
    };
    for (const Case& c : cases) {
        const int before = calls();
        const auto reply = dispatch_and_wait(c.command, c.args);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->json.rfind(c.answer, 0), 0u) << c.command << " " << c.args.dump() << ": " << reply->json;
        const bool refused = std::string_view(c.answer).starts_with("refused");
        // The expected outcome is read from the answer's first word: "refused" and "native" begin
        // failures, while "false" is a successful reply.
        EXPECT_EQ(reply->ok, !refused && !std::string_view(c.answer).starts_with("native")) << c.args.dump();
        if (refused) {
            // An unchanged counter proves that the refusal came before the library, which the text
            // alone would not show.
            EXPECT_EQ(calls(), before) << "the library was not called for " << c.args.dump();
        }
    }
    EXPECT_FALSE(fs::exists(outside));
    // Installing without a grant replaces the stored pointer with null. The path accepted a moment
    // ago is now refused, and the local grant is no longer referred to when it goes out of scope.
    install_host_commands();
    const auto without_scope =
        dispatch_and_wait("download_file", json{{"szObjectName", "vqz/R/fj/a.pdf"}, {"szFilePath", download}});
    ASSERT_TRUE(without_scope);
    EXPECT_EQ(without_scope->json, "refused for command `download_file`: downloads have no file-system scope");
    fs::remove_all(root);
}

TEST_F(HostCommands, RecordsIgnoreTheirArguments) {
    // An unknown key and a payload that is not even an object are both accepted, because these
    // bodies read no arguments.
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
