/*
 * Sends JSON payloads through the same steps as a real call, from argument reading to the finished
 * reply, with a small test build of the native library behind them. arguments() reads the payload
 * against the command's own entry in the table, run() hands the values to run_native_command, and
 * failure_of() turns a CommandFailure into text that can be compared. Each test that runs commands
 * makes its own NativeLibrary, so load attempts start at zero and a failed load in one test cannot
 * reach the next.
 */
#include "interface/native_commands.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/command_table.h"

namespace tenurist::interface {
namespace {

using nlohmann::json;

// The payload goes in as parsed JSON, so the text parser plays no part. A refused payload marks
// the test as failed and yields empty Arguments, whose accessors then throw std::out_of_range if
// the command reads one.
core::Arguments arguments(std::string_view command, const json& payload) {
    const auto* spec = core::find_command(command);
    EXPECT_NE(spec, nullptr) << command;
    auto read = core::read_arguments(command, spec->args, core::Payload{payload});
    EXPECT_TRUE(read.arguments) << read.error;
    return read.arguments.value_or(core::Arguments{});
}

core::Reply run(NativeLibrary& lib, std::string_view command, const json& payload) {
    return run_native_command(lib, command, arguments(command, payload));
}

// The text of the CommandFailure a call ends with, or "" when it succeeds.
std::string failure_of(NativeLibrary& lib, std::string_view command, const json& payload) {
    // Only CommandFailure becomes text; another exception leaves the helper and fails the test by
    // itself.
    try {
        run(lib, command, payload);
    } catch (const core::CommandFailure& failure) {
        return failure.kind() + ": " + failure.detail();
    }
    return "";
}

// This goes through lookup(), so it loads the library if nothing has done so yet.
int fake_calls(NativeLibrary& lib) { return lib.lookup<int()>("fake_call_count")(); }

struct ReplyCase {
    const char* command;
    const char* payload;
    const char* reply;  // JSON text
};

TEST(NativeCommands, DefaultsAndValuesReachTheExportInOrder) {
    NativeLibrary lib(FAKE_QUARVO_PATH);
    // The replies are JSON text, so a string keeps its own quotes and a command without a result
    // gives null. For read_shp an absent or null nEpsg becomes 4236 while an explicit 0 stays 0:
    // presence decides, not the value.
    const ReplyCase cases[] = {
        {"read_shp", R"({"szFilePath":"/data/a.shp"})", R"("/data/a.shp|4236")"},
        {"read_shp", R"({"szFilePath":"/data/a.shp","nEpsg":null})", R"("/data/a.shp|4236")"},
        {"read_shp", R"({"szFilePath":"/data/a.shp","nEpsg":4326})", R"("/data/a.shp|4326")"},
        {"read_shp", R"({"szFilePath":"/data/a.shp","nEpsg":0})", R"("/data/a.shp|0")"},
        {"merge_multi_polygon", R"({"szPolygon1":"P"})", R"("P|1e-10")"},
        {"merge_multi_polygon", R"({"szPolygon1":"P","dTolerance":0.5})", R"("P|0.5")"},
        {"polygon_hole_line_round", R"({"szPolygon":"P","szLine":"L","width":3})", R"("P|L|3|5")"},
        {"polygon_hole_line_round", R"({"szPolygon":"P","szLine":"L","width":3,"nQuadSegs":8})", R"("P|L|3|8")"},
        {"merge_shp_file", R"({"szSrcFile":"a","szMergeFile":"b","szClipper":"c"})", R"("a|b|c|0|0")"},
        {"merge_shp_file", R"({"szSrcFile":"a","szMergeFile":"b","szClipper":"c","bSplitMultiPolygon":true})",
         R"("a|b|c|0|1")"},
        {"check_and_fix_overlapped", R"({"szGeometries":"G","bFix":true,"dFixAreaThreshold":-1})", R"("G|1|-1")"},
        {"check_and_fix_overlapped", R"({"szGeometries":"G","bFix":false,"dFixAreaThreshold":2})", R"("G|0|2")"},
        {"intersection", R"({"szGeometry1":"林权 {\"a\":1}","szGeometry2":""})", R"("林权 {\"a\":1}")"},
        {"pub_encrypt", R"({"szData":"{}","szPubkeyFile":""})", R"("")"},
        {"is_valid", R"({"szGeometry":"{}"})", "true"},
        {"is_valid", R"({"szGeometry":"bad"})", "false"},
        {"upload_file", R"({"szObjectName":"vqz/a","szFileContent":"data:,x"})", "false"},
        {"add_proj_search_path", R"({"szPath":"/usr/share/proj"})", "null"},
    };
    for (const auto& c : cases) {
        const auto reply = run(lib, c.command, json::parse(c.payload));
        EXPECT_TRUE(reply.ok) << c.command << " " << c.payload;
        EXPECT_EQ(reply.json, c.reply) << c.command << " " << c.payload;
    }
    // A null reply says nothing about the argument, so the path that arrived is read back from the
    // library.
    EXPECT_STREQ(lib.lookup<const char*()>("fake_last_path")(), "/usr/share/proj");
}

TEST(NativeCommands, UnusableResultsFailTheCommand) {
    NativeLibrary lib(FAKE_QUARVO_PATH);
    EXPECT_EQ(failure_of(lib, "difference", json{{"szGeometry1", "a"}, {"szGeometry2", "b"}}),
              "invalid native result: the text is not valid UTF-8");
    EXPECT_EQ(failure_of(lib, "buffer_square", json{{"szGeometry", "a"}, {"dDistance", 1}}),
              "invalid native result: the library returned no text");
}

TEST(NativeCommands, ANulInsideAStringFailsBeforeTheLibraryIsCalled) {
    NativeLibrary lib(FAKE_QUARVO_PATH);
    const int before = fake_calls(lib);
    // The length 3 is passed because a plain literal would end at the NUL. The bad string is the
    // second one, so a good first argument must not trigger the call either.
    EXPECT_EQ(failure_of(lib, "intersection", json{{"szGeometry1", "ok"}, {"szGeometry2", std::string("a\0b", 3)}}),
              "invalid string argument: `szGeometry2` holds a NUL character");
    EXPECT_EQ(failure_of(lib, "is_valid", json{{"szGeometry", std::string("\0", 1)}}),
              "invalid string argument: `szGeometry` holds a NUL character");
    EXPECT_EQ(fake_calls(lib), before);
}

TEST(NativeCommands, AMissingExportFailsOnlyThatCommand) {
    NativeLibrary lib(FAKE_QUARVO_PATH);
    const std::string failure = failure_of(lib, "clip_shp", json{{"szShpFile", "a"}, {"szClipPolygon", "b"}});
    // Only the prefix and the export's name are compared, as the rest of the detail comes from the
    // platform.
    EXPECT_EQ(failure.rfind("native export missing: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("clip_shp"), std::string::npos) << failure;
    EXPECT_EQ(run(lib, "is_valid", json{{"szGeometry", "{}"}}).json, "true");
    EXPECT_EQ(lib.load_attempts(), 1);
}

TEST(NativeCommands, AnAbsentLibraryFailsEveryCallWithoutASecondLoad) {
    NativeLibrary lib("/nonexistent/dir/libquarvo.so");
    // Three calls must give the same failure from the one attempt, because the load error is kept
    // and thrown again.
    for (int i = 0; i < 3; ++i) {
        const std::string failure = failure_of(lib, "is_valid", json{{"szGeometry", "{}"}});
        EXPECT_EQ(failure.rfind("native library unavailable: ", 0), 0u) << failure;
        EXPECT_NE(failure.find("/nonexistent/dir/libquarvo.so"), std::string::npos) << failure;
    }
    EXPECT_EQ(lib.load_attempts(), 1);
}

TEST(NativeCommands, ConcurrentFirstCallsShareOneLoad) {
    NativeLibrary lib(FAKE_QUARVO_PATH);
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto call = [&lib, start](const char* geometry) {
        // Holds both tasks until the promise is set, so that they reach the unloaded library at
        // nearly the same moment.
        start.wait();
        return run(lib, "is_valid", json{{"szGeometry", geometry}}).json;
    };
    // The async policy forces real threads; a deferred task would run only inside get(), one after
    // the other. set_value() must come before the first get(), or the test would wait forever.
    auto first = std::async(std::launch::async, call, "{}");
    auto second = std::async(std::launch::async, call, "bad");
    go.set_value();
    EXPECT_EQ(first.get(), "true");
    EXPECT_EQ(second.get(), "false");
    EXPECT_EQ(lib.load_attempts(), 1);
}

TEST(NativeCommands, AllTwentyFiveAreNative) {
    int native = 0;
    // Counts over the command table itself, so a command added to one side only changes the total.
    for (const auto& spec : core::host_commands()) native += is_native_command(spec.name) ? 1 : 0;
    EXPECT_EQ(native, 25);
    EXPECT_FALSE(is_native_command("get_app_version"));
    EXPECT_FALSE(is_native_command("get_device_info"));
}

}  // namespace
}  // namespace tenurist::interface
