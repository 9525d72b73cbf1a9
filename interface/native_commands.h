// The 25 host commands that are thin calls into the native library.
#pragma once

#include <string_view>

#include "core/arguments.h"
#include "core/command.h"
#include "interface/native_library.h"

namespace tenurist::interface {

// Applies the defaults of absent optional arguments, calls the export of the
// command's own name in `library` and turns its result into the reply. Throws
// core::CommandFailure when the library, the export, a string argument or the
// result is unusable.
core::Reply run_native_command(NativeLibrary& library, std::string_view command, const core::Arguments& args);

bool is_native_command(std::string_view command);

}  // namespace tenurist::interface
