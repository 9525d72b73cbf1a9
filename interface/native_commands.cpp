/*
 * Translates a host command into one call of a C function in the native library, and the result
 * back into a reply. A table maps each command name to a body. The body looks up the export,
 * copies its texts into NUL-terminated strings, makes the call and hands the result to text_reply
 * or flag_reply. These ask the library for a failure where the result alone is ambiguous. Errors
 * leave as CommandFailure exceptions, so a body that returns has succeeded.
 */
#include "interface/native_commands.h"

#include <cstdint>
#include <string>
#include <utility>

#include "core/command_table.h"
#include "platform/utf8.h"

namespace tenurist::interface {
namespace {

using core::Arguments;
using core::Reply;
using S = const char*;
using I = std::int32_t;

// A NUL-terminated copy of one string argument, alive for the call. A NUL
// inside the text would silently cut it short at the C border, so it is refused.
class CText {
public:
    CText(std::string_view command, const Arguments& args, std::size_t index) : text_(args.text(index)) {
        // With "a", NUL, "b" the library would see only "a" and work on the wrong text without
        // noticing. The key is taken from the command table, so the message names the argument as
        // the page wrote it.
        if (text_.find('\0') != std::string::npos) {
            const auto* spec = core::find_command(command);
            throw core::CommandFailure(core::failure::kInvalidStringArgument, "invalid string argument",
                                       "`" + std::string(spec->args[index].key) + "` holds a NUL character");
        }
    }
    // Lets a CText be passed straight to an export. The pointer is valid only while the object
    // lives, so the bodies keep theirs in locals until the reply has been built.
    operator const char*() const { return text_.c_str(); }

private:
    std::string text_;
};

// After an answer that may stand for a failure ("", false, nothing), the
// library is asked whether it was one; its message goes to the page as it is.
void throw_if_failed(NativeLibrary& lib) {
    // This must directly follow the call in question, since a further library call may replace
    // what is reported.
    if (auto failed = lib.last_failure()) {
        if (failed->message.empty()) failed->message = "the native library failed with code " + std::to_string(failed->code);
        // The middle text is left empty so that the library's message reaches the user alone,
        // without the usual words about the command.
        throw core::CommandFailure(failure_code_of(failed->code), "", std::move(failed->message));
    }
}

// The library keeps ownership of the text; only a copy leaves this function.
Reply text_reply(NativeLibrary& lib, const char* result) {
    // This has to come first, because building a string_view from a null pointer is undefined.
    if (!result) {
        throw core::CommandFailure(core::failure::kInvalidNativeResult, "invalid native result",
                                   "the library returned no text");
    }
    std::string_view text(result);
    // An empty text can also be a real answer. If the library reports no failure, it goes on as a
    // successful reply.
    if (text.empty()) throw_if_failed(lib);
    // The reply is JSON, which cannot carry other bytes. An answer such as FF FE is therefore
    // reported as an invalid result.
    if (!platform::is_valid_utf8(text)) {
        throw core::CommandFailure(core::failure::kInvalidNativeResult, "invalid native result",
                                   "the text is not valid UTF-8");
    }
    return core::success_reply(std::string(text));
}

Reply flag_reply(NativeLibrary& lib, bool result) {
    // true needs no question. false may be an honest answer, as from is_valid, or a failure, and
    // only the library can tell which.
    if (!result) throw_if_failed(lib);
    return core::success_reply(result);
}

using Body = Reply (*)(NativeLibrary&, std::string_view, const Arguments&);

// Commands of the shape text(text, text) share one body.
Reply two_texts(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    // The command's name is also the export's name, which is what lets several commands share this
    // body. A C symbol carries no signature, so the type written here must match the export
    // exactly; the compiler cannot check it.
    auto* fn = lib.lookup<S(S, S)>(std::string(c));
    const CText first(c, a, 0), second(c, a, 1);
    return text_reply(lib, fn(first, second));
}

// The export is looked up before any argument is converted, so that a missing
// export is reported even when an argument would also fail.
Reply read_shp(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, I)>("read_shp");
    const CText path(c, a, 0);
    // Left out, argument 1 becomes 4236.
    return text_reply(lib, fn(path, a.int32_or(1, 4236)));
}

Reply merge_polygon(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, S, double)>("merge_polygon");
    const CText first(c, a, 0), second(c, a, 1);
    // The tolerance may be left out; merge_multi_polygon uses the same default, so change both
    // together.
    return text_reply(lib, fn(first, second, a.number_or(2, 1e-10)));
}

Reply merge_multi_polygon(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, double)>("merge_multi_polygon");
    const CText polygons(c, a, 0);
    return text_reply(lib, fn(polygons, a.number_or(1, 1e-10)));
}

Reply clip_shp(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, S, bool)>("clip_shp");
    const CText file(c, a, 0), clip(c, a, 1);
    // Leaving the flag out means false.
    return text_reply(lib, fn(file, clip, a.flag_or(2, false)));
}

// buffer_square and fill_hold_around: text(text, number).
Reply text_and_number(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, double)>(std::string(c));
    const CText geometry(c, a, 0);
    // number() takes no fallback here, unlike the tolerances above.
    return text_reply(lib, fn(geometry, a.number(1)));
}

Reply buffer_round(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, double, I)>("buffer_round");
    const CText geometry(c, a, 0);
    // The distance goes over as a double and the last value as a 32-bit integer; mixing them up
    // would break the call without a compile error in the lookup.
    return text_reply(lib, fn(geometry, a.number(1), a.int32(2)));
}

Reply polygon_hole_line_square(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, S, I)>("polygon_hole_line_square");
    const CText polygon(c, a, 0), line(c, a, 1);
    return text_reply(lib, fn(polygon, line, a.int32(2)));
}

Reply polygon_hole_line_round(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, S, I, I)>("polygon_hole_line_round");
    const CText polygon(c, a, 0), line(c, a, 1);
    // Only the last integer has a default, 5; the one before it has none.
    return text_reply(lib, fn(polygon, line, a.int32(2), a.int32_or(3, 5)));
}

Reply join_polygon(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, S, S, bool)>("join_polygon");
    const CText file(c, a, 0), clipper(c, a, 1), existing(c, a, 2);
    // The indices follow the order of the arguments in the command table, so a change of order
    // there has to be repeated here.
    return text_reply(lib, fn(file, clipper, existing, a.flag(3)));
}

Reply merge_shp_file(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, S, S, bool, bool)>("merge_shp_file");
    const CText source(c, a, 0), merge(c, a, 1), clipper(c, a, 2);
    // Both flags are independent and default to false. They have the same type, so swapping them
    // would go unnoticed by the compiler.
    return text_reply(lib, fn(source, merge, clipper, a.flag_or(3, false), a.flag_or(4, false)));
}

Reply check_and_fix_overlapped(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, bool, double)>("check_and_fix_overlapped");
    const CText geometries(c, a, 0);
    return text_reply(lib, fn(geometries, a.flag(1), a.number(2)));
}

Reply check_and_fix_blank(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<S(S, bool, double, double)>("check_and_fix_blank");
    const CText geometries(c, a, 0);
    // Two neighbouring doubles: their order is fixed by the export alone.
    return text_reply(lib, fn(geometries, a.flag(1), a.number(2), a.number(3)));
}

Reply add_proj_search_path(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<void(S)>("add_proj_search_path");
    const CText path(c, a, 0);
    fn(path);
    // The export returns nothing, so there is no sign of success to look at and the library is
    // asked after every call.
    throw_if_failed(lib);
    return core::success_reply(nullptr);
}

// upload_file and download_file: flag(text, text).
Reply two_texts_flag(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<bool(S, S)>(std::string(c));
    const CText first(c, a, 0), second(c, a, 1);
    // A false from an upload or download becomes a failure only if the library reports one;
    // otherwise the page receives false.
    return flag_reply(lib, fn(first, second));
}

// delete_file and is_valid: flag(text).
Reply one_text_flag(NativeLibrary& lib, std::string_view c, const Arguments& a) {
    auto* fn = lib.lookup<bool(S)>(std::string(c));
    const CText text(c, a, 0);
    return flag_reply(lib, fn(text));
}

// The one list of native commands: installation binds only names found here, so a new command
// needs a row. For the shared bodies the name is also used for the lookup, so it must be spelt
// exactly like the export.
constexpr std::pair<std::string_view, Body> kBodies[] = {
    {"read_shp", &read_shp},
    {"line_split_polygon", &two_texts},
    {"line_split_polygon_with_attributes", &two_texts},
    {"merge_polygon", &merge_polygon},
    {"merge_multi_polygon", &merge_multi_polygon},
    {"clip_shp", &clip_shp},
    {"buffer_square", &text_and_number},
    {"buffer_round", &buffer_round},
    {"polygon_hole", &two_texts},
    {"polygon_hole_line_square", &polygon_hole_line_square},
    {"polygon_hole_line_round", &polygon_hole_line_round},
    {"polygon_hole_with_attributes", &two_texts},
    {"join_polygon", &join_polygon},
    {"merge_shp_file", &merge_shp_file},
    {"intersection", &two_texts},
    {"fill_hold_around", &text_and_number},
    {"check_and_fix_overlapped", &check_and_fix_overlapped},
    {"check_and_fix_blank", &check_and_fix_blank},
    {"pub_encrypt", &two_texts},
    {"add_proj_search_path", &add_proj_search_path},
    {"upload_file", &two_texts_flag},
    {"download_file", &two_texts_flag},
    {"delete_file", &one_text_flag},
    {"difference", &two_texts},
    {"is_valid", &one_text_flag},
};

// Names are compared exactly, case included, and null stands for a name that is not in the table.
Body find_body(std::string_view command) {
    for (const auto& [name, body] : kBodies) {
        if (name == command) return body;
    }
    return nullptr;
}

}  // namespace

bool is_native_command(std::string_view command) { return find_body(command) != nullptr; }

Reply run_native_command(NativeLibrary& library, std::string_view command, const Arguments& args) {
    const Body body = find_body(command);
    // Installed commands have already passed is_native_command, so this is for callers that come
    // with some other name.
    if (!body) throw core::CommandFailure(core::failure::kFailed, "not a native command", std::string(command));
    return body(library, command, args);
}

}  // namespace tenurist::interface
