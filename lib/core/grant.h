// The compiled-in capability grant of the window "main": which plugin commands the
// page may call, and the folders and addresses the plugins may touch.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tenurist::core {

// One allow-list entry of a file-system scope: a folder and how much of it.
struct PathPattern {
    enum class Reach { Itself, DirectEntries, AllBelow };
    std::string folder;
    Reach reach;
    bool operator==(const PathPattern&) const = default;
};

struct GrantFolders {
    std::string cache;     // per-user cache folder named after the identifier
    std::string download;  // the user's download folder
    // The program's own data folder (logs, the web view's storage). Outside
    // the page's file-system scope; only `download_file` may write there.
    std::string data;
};

class Grant {
public:
    // `http_origins`: the four back-end origins of the deployment (object storage,
    // business API, picture host, document database); each allows origin + "/*".
    Grant(GrantFolders folders, std::vector<std::string> http_origins);

    // Plugin commands are named as the page sends them: "plugin:fs|read_file".
    bool allows(std::string_view plugin_command) const;
    // "Command {command} not allowed by ACL"
    static std::string refused_text(std::string_view plugin_command);

    // File-system scope of one fs command for an absolute path (normalised first,
    // so ".." cannot climb out); also true below anything dropped on the window.
    bool fs_path_allowed(std::string_view fs_command, std::string_view path) const;
    void admit_dropped(std::string path);  // thread-safe; for the rest of the run

    // The allow lists behind fs_path_allowed: the command's own scope (empty for
    // a command outside the grant) and the plugin-wide scope; a path passes when
    // it matches an entry of either.
    std::vector<PathPattern> fs_command_scope(std::string_view fs_command) const;
    std::vector<PathPattern> fs_global_scope() const;
    // Every granted plugin command, "plugin:{plugin}|{command}".
    static const std::vector<std::string>& allowed_commands();

    // Where `download_file` may write: inside the program's own folders
    // (data and cache), where the file-system scope lets the page write, or
    // to a file the user chose in a save dialog during this run. nullopt when
    // allowed, else why not.
    std::optional<std::string> download_refusal(std::string_view path) const;
    void admit_save_choice(std::string path);  // thread-safe; for the rest of the run

    bool http_url_allowed(std::string_view url) const;
    bool open_url_allowed(std::string_view url) const;     // opener plugin
    bool open_path_allowed(std::string_view path) const;   // ".exe" below the cache folder

private:
    GrantFolders folders_;
    std::vector<std::string> http_origins_;
    mutable std::mutex dropped_mutex_;
    std::vector<std::string> dropped_;
    std::vector<std::string> save_choices_;  // under dropped_mutex_
};

}  // namespace tenurist::core
