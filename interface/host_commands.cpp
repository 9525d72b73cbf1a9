#include "interface/host_commands.h"

#include "core/command_table.h"
#include "interface/device_info.h"
#include "interface/native_commands.h"

namespace tenurist::interface {
namespace {

core::Reply native_body(std::string_view command, const core::Arguments& args) {
    return run_native_command(process_native_library(), command, args);
}

core::Reply app_version_body(std::string_view, const core::Arguments&) {
    return core::Reply{true, app_version().dump()};
}

core::Reply device_info_body(std::string_view, const core::Arguments&) {
    return core::Reply{true, device_info().dump()};
}

}  // namespace

void install_host_commands() {
    prepare_digests();
    for (const core::CommandSpec& spec : core::host_commands()) {
        if (is_native_command(spec.name)) core::set_command_body(spec.name, &native_body);
    }
    core::set_command_body("get_app_version", &app_version_body);
    core::set_command_body("get_device_info", &device_info_body);
}

}  // namespace tenurist::interface
