/*
 * Connects the host commands in the core's table to the functions that answer them. Native
 * commands go through native_body to the process-wide library. The three storage commands first
 * pass a check in storage_body, and the two record commands are answered from device_info without
 * the library. The grant reaches storage_body through a shared atomic pointer, set at
 * installation.
 */
#include "interface/host_commands.h"

#include <atomic>
#include <optional>
#include <string>

#include "core/command_table.h"
#include "core/document_keys.h"
#include "interface/device_info.h"
#include "interface/native_commands.h"

namespace tenurist::interface {
namespace {

core::Reply native_body(std::string_view command, const core::Arguments& args) {
    return run_native_command(process_native_library(), command, args);
}

// Not owned: the grant must outlive the calls that may read it. Null means that no download is
// allowed.
std::atomic<const core::Grant*> g_grant{nullptr};

// The page reaches only the documents' objects, and writes downloads only
// where it may write files; the library is not called for anything else.
core::Reply storage_body(std::string_view command, const core::Arguments& args) {
    std::optional<std::string> refusal;
    // A download is judged by its target path, argument 1, and its object key is not checked here.
    // Uploads and deletions are judged by the key, argument 0.
    if (command == "download_file") {
        const core::Grant* grant = g_grant.load();
        refusal = grant ? grant->download_refusal(args.text(1)) : "downloads have no file-system scope";
    } else {
        refusal = core::document_key_refusal(args.text(0));
    }
    if (refusal) throw core::CommandFailure(core::failure::kRefused, "refused", *refusal);
    return native_body(command, args);
}

core::Reply app_version_body(std::string_view, const core::Arguments&) {
    return core::Reply{true, app_version().dump(), {}};
}

core::Reply device_info_body(std::string_view, const core::Arguments&) {
    return core::Reply{true, device_info().dump(), {}};
}

}  // namespace

void install_host_commands(const core::Grant* grant) {
    prepare_digests();
    g_grant.store(grant);
    for (const core::CommandSpec& spec : core::host_commands()) {
        if (is_native_command(spec.name)) core::set_command_body(spec.name, &native_body);
    }
    // This has to follow the loop, which has just given these three names native_body. In the
    // other order the loop would overwrite storage_body and the checks would be skipped.
    for (const char* storage : {"upload_file", "download_file", "delete_file"}) {
        core::set_command_body(storage, &storage_body);
    }
    core::set_command_body("get_app_version", &app_version_body);
    core::set_command_body("get_device_info", &device_info_body);
}

}  // namespace tenurist::interface
