// File-system commands. Every path is checked against the grant's scope for the
// command before anything touches the disk.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QDateTime>
#include <QFileInfo>

#include "shell/plugins.h"

namespace tenurist::shell {
namespace {

namespace fs = std::filesystem;

// Copied into each handler below. The copies share the one ShellServices behind the reference,
// which must outlive the plugin table.
struct Fs {
    ShellServices& services;

    // Asks the grant with the running command's name, so permission is decided per command and
    // path. A missing or mistyped key throws in string_arg first; a refusal throws with kRefused.
    // Handlers should take their path from here and nowhere else, since the functions that touch
    // the disk do no check of their own.
    std::string checked_path(const PluginCall& call, std::string_view key) const {
        std::string path = string_arg(call, key);
        if (!services.context.grant->fs_path_allowed(call.command, path)) throw PluginError("forbidden path: " + path, core::failure::kRefused);
        return path;
    }
};

// Throws the text the page sees, for example "cannot remove /data/a.csv: " followed by the
// system's message for the error. The code is the default kPluginFailed, which keeps disk errors
// apart from scope refusals.
[[noreturn]] void fail(std::string_view what, const std::string& path, const std::error_code& error) {
    throw PluginError(std::string(what) + " " + path + ": " + error.message());
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read", path, std::make_error_code(std::errc::no_such_file_or_directory));
    // Loads the whole file into memory. Binary mode keeps line endings as they are on disk, for
    // text files too.
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) fail("cannot read", path, std::make_error_code(std::errc::io_error));
    return bytes;
}

void write_all(const std::string& path, const std::string& bytes, bool append) {
    // Without append the old content is gone as soon as the file opens, so callers must have their
    // bytes ready and checked before calling.
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out) fail("cannot write", path, std::make_error_code(std::errc::permission_denied));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out errors, such as a full disk, that the destructor would swallow. A
    // failed write above shows here as well, because the stream stays in its error state.
    if (!out.flush()) fail("cannot write", path, std::make_error_code(std::errc::io_error));
}

// Looks inside the call's "options" object, not at the top level. Whatever is not a JSON true,
// including missing options, counts as false.
bool flag(const PluginCall& call, std::string_view key) {
    const Json* options = optional_arg(call, "options");
    if (!options || !options->is_object()) return false;
    const auto found = options->find(key);
    return found != options->end() && found->is_boolean() && found->get<bool>();
}

// The page sends file data as base64 text; a plain array of byte values is
// taken too, since that is how byte arrays inside an argument object travel.
std::string data_bytes(const PluginCall& call) {
    const Json& data = required_arg(call, "data");
    if (data.is_string()) return base64_decode(data.get<std::string>());
    // [104, 105] becomes the two bytes "hi". An empty array is valid and gives no bytes, so the
    // write creates an empty file, or empties an existing one unless it appends.
    if (data.is_array()) {
        std::string bytes;
        for (const Json& value : data) {
            if (!value.is_number_unsigned() || value.get<unsigned>() > 255) throw PluginError("data is not a byte array");
            bytes += static_cast<char>(value.get<unsigned>());
        }
        return bytes;
    }
    throw PluginError("data must be base64 text or a byte array");
}

Json file_info(const std::string& path, bool follow_links) {
    const QFileInfo info(QString::fromStdString(path));
    // exists() follows links and is false for a link whose target is gone; the second test keeps
    // such a link from being reported as missing.
    if (!info.exists() && !info.isSymLink()) fail("cannot stat", path, std::make_error_code(std::errc::no_such_file_or_directory));
    // With lstat a link describes itself: size 0, neither file nor folder. With stat the same path
    // gives the target's size and kind, while isSymlink is true in both cases.
    const bool link_itself = !follow_links && info.isSymLink();
    return Json{{"size", link_itself ? 0 : info.size()},
                {"isFile", !link_itself && info.isFile()},
                {"isDirectory", !link_itself && info.isDir()},
                {"isSymlink", info.isSymLink()},
                {"mtime", info.lastModified().toMSecsSinceEpoch()}};
}

}  // namespace

void add_fs_commands(PluginHost& plugins, ShellServices& services) {
    const Fs fs_scope{services};

    plugins.add("fs", "mkdir", [fs_scope](const PluginCall& call) {
        const std::string path = fs_scope.checked_path(call, "path");
        std::error_code error;
        // Recursive creation accepts a folder that is already there. The plain form returns false
        // without an error in that case, so file_exists is filled in to make the call fail.
        if (flag(call, "recursive")) {
            fs::create_directories(path, error);
        } else if (!fs::create_directory(path, error) && !error) {
            error = std::make_error_code(std::errc::file_exists);
        }
        if (error) fail("cannot create folder", path, error);
        call.resolve(nullptr);
    });
    plugins.add("fs", "exists", [fs_scope](const PluginCall& call) {
        std::error_code error;
        // The error is dropped on purpose of the answer: a path that cannot be examined reads as
        // false. A path outside the scope still rejects the call, because checked_path throws.
        call.resolve(fs::exists(fs_scope.checked_path(call, "path"), error));
    });
    plugins.add("fs", "read_file", [fs_scope](const PluginCall& call) {
        // Base64 carries each byte unchanged through the JSON reply.
        call.resolve(base64_encode(read_all(fs_scope.checked_path(call, "path"))));
    });
    plugins.add("fs", "read_text_file", [fs_scope](const PluginCall& call) {
        // Goes out as a JSON string, in which resolve replaces bytes that are not UTF-8. Content
        // that must arrive exactly needs read_file.
        call.resolve(read_all(fs_scope.checked_path(call, "path")));
    });
    plugins.add("fs", "write_file", [fs_scope](const PluginCall& call) {
        const std::string path = fs_scope.checked_path(call, "path");
        // data_bytes runs before write_all opens the file, so malformed data throws while the old
        // content is still intact.
        write_all(path, data_bytes(call), flag(call, "append"));
        call.resolve(nullptr);
    });
    plugins.add("fs", "write_text_file", [fs_scope](const PluginCall& call) {
        const std::string path = fs_scope.checked_path(call, "path");
        // Text is written as received, with no base64 step, unlike write_file.
        write_all(path, string_arg(call, "data"), flag(call, "append"));
        call.resolve(nullptr);
    });
    plugins.add("fs", "read_dir", [fs_scope](const PluginCall& call) {
        const std::string path = fs_scope.checked_path(call, "path");
        std::error_code error;
        Json entries = Json::array();
        // Errors from opening and from advancing both land in `error` and end the loop. The check
        // after it then throws, so the page never gets a partial list as if it were complete.
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            // An entry may vanish or be unreadable while the folder is listed; its kinds then read
            // as false and the listing goes on. The first two tests follow links, so a link to a
            // folder has isDirectory and isSymlink both true.
            std::error_code ignored;
            entries.push_back({{"name", it->path().filename().string()},
                               {"isDirectory", it->is_directory(ignored)},
                               {"isFile", it->is_regular_file(ignored)},
                               {"isSymlink", it->is_symlink(ignored)}});
        }
        if (error) fail("cannot read folder", path, error);
        call.resolve(entries);
    });
    plugins.add("fs", "stat", [fs_scope](const PluginCall& call) {
        call.resolve(file_info(fs_scope.checked_path(call, "path"), true));
    });
    plugins.add("fs", "lstat", [fs_scope](const PluginCall& call) {
        call.resolve(file_info(fs_scope.checked_path(call, "path"), false));
    });
    plugins.add("fs", "remove", [fs_scope](const PluginCall& call) {
        const std::string path = fs_scope.checked_path(call, "path");
        std::error_code error;
        if (flag(call, "recursive")) {
            // remove_all returns the number of entries removed; 0 without an error means nothing
            // was there. Both branches turn that into a "not found" failure, so removing the same
            // path twice fails the second time.
            if (fs::remove_all(path, error) == 0 && !error) error = std::make_error_code(std::errc::no_such_file_or_directory);
        } else if (!fs::remove(path, error) && !error) {
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        if (error) fail("cannot remove", path, error);
        call.resolve(nullptr);
    });
    plugins.add("fs", "rename", [fs_scope](const PluginCall& call) {
        const std::string from = fs_scope.checked_path(call, "oldPath");
        // Both ends are checked before anything moves; a source in scope does not permit a target
        // outside it.
        const std::string to = fs_scope.checked_path(call, "newPath");
        std::error_code error;
        fs::rename(from, to, error);
        if (error) fail("cannot rename", from, error);
        call.resolve(nullptr);
    });
    plugins.add("fs", "copy_file", [fs_scope](const PluginCall& call) {
        const std::string from = fs_scope.checked_path(call, "fromPath");
        const std::string to = fs_scope.checked_path(call, "toPath");
        std::error_code error;
        // Replaces an existing target; without this option, copying onto an existing file would be
        // an error.
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        if (error) fail("cannot copy", from, error);
        call.resolve(nullptr);
    });
}

}  // namespace tenurist::shell
