// The host commands in a run where the native library file does not exist.
#include <cstdlib>

#include <gtest/gtest.h>

#include "interface/dispatch_call.h"
#include "interface/host_commands.h"
#include "interface/native_library.h"

namespace tenurist::interface {
namespace {

using nlohmann::json;
using testing::dispatch_and_wait;

// A namespace-scope initialiser, so the path is chosen before main starts any test and before the
// library is first used. The comma expression turns the call into a value that the test can
// assert.
const bool kAbsentLibraryChosen = (use_native_library_at("/nonexistent/tenurist-test/libquarvo.so"), true);

TEST(AbsentLibrary, NativeCommandsFailEveryTimeWhileRecordsStillAnswer) {
    ASSERT_TRUE(kAbsentLibraryChosen);
    install_host_commands();
    // The second round shows that a failed load is reported again and not only the first time.
    for (int i = 0; i < 2; ++i) {
        const auto valid = dispatch_and_wait("is_valid", json{{"szGeometry", "{}"}});
        ASSERT_TRUE(valid);
        EXPECT_FALSE(valid->ok);
        EXPECT_EQ(valid->json.rfind("native library unavailable for command `is_valid`: ", 0), 0u) << valid->json;
        // The key has the form of a document key, so storage_body lets it pass and the failure
        // really comes from the library.
        const auto upload = dispatch_and_wait("upload_file", json{{"szObjectName", "vqz/R/fj/a.pdf"}, {"szFileContent", "b"}});
        ASSERT_TRUE(upload);
        EXPECT_EQ(upload->json.rfind("native library unavailable for command `upload_file`: ", 0), 0u) << upload->json;
    }
    // Four native calls were made, yet the file was tried only once.
    EXPECT_EQ(process_native_library().load_attempts(), 1);

    // These two bodies never touch the library, so its absence does not affect them.
    const auto version = dispatch_and_wait("get_app_version", json::object());
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->ok);
    const auto device = dispatch_and_wait("get_device_info", json::object());
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->ok);
}

}  // namespace
}  // namespace tenurist::interface
