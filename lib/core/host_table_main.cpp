// Writes the page's list of host commands and failure codes from the host's
// own command table, or checks that the page's copy is still that list.
//
//   tenurist_host_table --write web/src/lib/frame/hostCommands.ts
//   tenurist_host_table --check web/src/lib/frame/hostCommands.ts
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/command_table.h"

namespace {

using tenurist::core::ArgKind;

std::string_view kind_name(ArgKind kind) {
    switch (kind) {
        case ArgKind::String: return "string";
        case ArgKind::Boolean: return "boolean";
        case ArgKind::Number: return "number";
        case ArgKind::Int32: return "int32";
    }
    return "";
}

std::string page_module() {
    std::ostringstream out;
    out << "// Generated from the host's command table (lib/core/command_table.cpp and the\n"
           "// failure codes of lib/core/command.h) by tenurist_host_table; the build fails\n"
           "// when this file no longer matches them. Do not edit: after changing the table,\n"
           "// run `cmake --build build --target update_host_commands`.\n\n"
           "/** The host commands and their argument keys in reading order; an optional key's kind ends in \"?\". */\n"
           "export const HOST_COMMANDS = {\n";
    for (const auto& command : tenurist::core::host_commands()) {
        out << "\t" << command.name << ": {";
        bool first = true;
        for (const auto& arg : command.args) {
            out << (first ? " " : ", ") << arg.key << ": '" << kind_name(arg.kind) << (arg.optional ? "?" : "") << "'";
            first = false;
        }
        out << (first ? "}" : " }") << ",\n";
    }
    out << "} as const;\n\n"
           "export type HostCommand = keyof typeof HOST_COMMANDS;\n\n"
           "/** The codes a failed host or plugin call rejects with. */\n"
           "export const HOST_FAILURES = [\n";
    for (const auto code : tenurist::core::failure::kAll) out << "\t'" << code << "',\n";
    out << "] as const;\n\n"
           "export type HostFailure = (typeof HOST_FAILURES)[number];\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "--write" && mode != "--check") {
        std::cerr << "usage: tenurist_host_table --write|--check FILE\n";
        return 2;
    }
    const std::string wanted = page_module();
    if (mode == "--write") {
        std::ofstream(argv[2], std::ios::binary) << wanted;
        return 0;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream found;
    found << in.rdbuf();
    if (found.str() == wanted) return 0;
    std::cerr << argv[2] << " does not match the host's command table; run `cmake --build build --target "
                             "update_host_commands` and commit the file\n";
    return 1;
}
