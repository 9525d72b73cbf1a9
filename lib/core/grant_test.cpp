/*
 * Exercises the grant's decisions on commands, paths, downloads and addresses. The path tests run
 * against a real folder tree in the temporary directory, because the checks resolve symbolic links
 * on disk. Many refused cases are near misses, such as a sibling folder with the same prefix or a
 * host that merely begins like a permitted one. Exact scope lists and counts are pinned as well,
 * so a change to the grant table shows up here.
 */
#include "core/grant.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

namespace tenurist::core {
namespace {

namespace fs = std::filesystem;
using Reach = PathPattern::Reach;

// Builds a fresh tree for each test: cache and Downloads are the granted folders, while Documents
// beside them stands for everything outside.
class GrantTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("tenurist-grant-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "cache" / "tiles");
        fs::create_directories(root_ / "Downloads");
        fs::create_directories(root_ / "Documents" / "deep");
        std::ofstream(root_ / "Documents" / "report.txt") << "x";
        cache_ = (root_ / "cache").string();
        download_ = (root_ / "Downloads").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    // The data folder is left empty, so it grants nothing; the download test builds its own Grant
    // with one.
    Grant make(std::vector<std::string> origins = {}) { return Grant({cache_, download_, {}}, std::move(origins)); }

    fs::path root_;
    std::string cache_;
    std::string download_;
};

TEST_F(GrantTest, GrantedCommandsAreAllowedAndOthersRefused) {
    const Grant grant = make();
    for (const char* allowed :
         {"plugin:fs|read_file", "plugin:fs|write_file", "plugin:fs|mkdir", "plugin:fs|exists", "plugin:http|fetch",
          "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel", "plugin:dialog|open",
          "plugin:event|listen", "plugin:event|unlisten", "plugin:log|log", "plugin:resources|close",
          "plugin:app|shell_version", "plugin:opener|open_url", "plugin:shell|open", "plugin:window|title",
          "plugin:window|internal_toggle_maximize", "plugin:webview|internal_toggle_devtools",
          "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:notification|request_permission",
          "plugin:tray|set_visible", "plugin:image|from_bytes", "plugin:path|resolve_directory"}) {
        EXPECT_TRUE(grant.allows(allowed)) << allowed;
    }
    // The list mixes commands the table leaves out with misspelt ones: a plural, an upper-case
    // plugin, a trailing blank, a missing prefix and a host command.
    for (const char* refused :
         {"plugin:window|set_title", "plugin:window|close", "plugin:window|create", "plugin:webview|create_webview",
          "plugin:shell|execute", "plugin:shell|spawn", "plugin:fs|read_files", "plugin:FS|read_file",
          "plugin:fs|read_file ", "fs|read_file", "read_file", "plugin:app|app_hide", "is_valid", ""}) {
        EXPECT_FALSE(grant.allows(refused)) << refused;
    }
    EXPECT_EQ(Grant::refused_text("plugin:fs|read_file"), "Command plugin:fs|read_file not allowed by ACL");
}

TEST_F(GrantTest, GrantedCommandCountsPerPlugin) {
    std::map<std::string, int> per_plugin;
    std::set<std::string> unique;
    for (const auto& name : Grant::allowed_commands()) {
        ASSERT_EQ(name.rfind("plugin:", 0), 0u) << name;
        // Cuts out the plugin name between the 7 characters of "plugin:" and the bar. In
        // "plugin:fs|read_file" the bar is at 9, so 9 - 7 = 2 characters give "fs".
        ++per_plugin[name.substr(7, name.find('|') - 7)];
        EXPECT_TRUE(unique.insert(name).second) << "listed twice: " << name;
    }
    const std::map<std::string, int> expected = {
        {"app", 4}, {"dialog", 5}, {"event", 4}, {"fs", 24}, {"http", 4}, {"image", 5},
        {"log", 1}, {"menu", 22}, {"notification", 16}, {"opener", 3}, {"path", 8}, {"resources", 1},
        {"shell", 1}, {"tray", 11}, {"webview", 4}, {"window", 26}};
    // Comparing whole maps also catches a plugin that was added or has disappeared, not just a
    // changed count.
    EXPECT_EQ(per_plugin, expected);
}

TEST_F(GrantTest, FsCommandScopesNameTheFoldersThemselvesOnlyForOpenAndWrites) {
    const Grant grant = make();
    // Vectors are compared in order, so the cache entries must come before the download entries.
    const std::vector<PathPattern> below_only = {{cache_, Reach::AllBelow}, {download_, Reach::AllBelow}};
    const std::vector<PathPattern> with_itself = {{cache_, Reach::Itself}, {cache_, Reach::AllBelow},
                                                  {download_, Reach::Itself}, {download_, Reach::AllBelow}};
    for (const char* command : {"read_file", "exists", "mkdir", "remove", "rename", "stat", "watch", "copy_file"}) {
        EXPECT_EQ(grant.fs_command_scope(command), below_only) << command;
    }
    for (const char* command : {"open", "write", "write_file"}) {
        EXPECT_EQ(grant.fs_command_scope(command), with_itself) << command;
    }
    // An empty scope marks a command outside the grant.
    EXPECT_TRUE(grant.fs_command_scope("chmod").empty());
    const std::vector<PathPattern> global = {
        {cache_, Reach::AllBelow},    {cache_, Reach::Itself},    {cache_, Reach::DirectEntries},
        {download_, Reach::AllBelow}, {download_, Reach::Itself}, {download_, Reach::DirectEntries}};
    EXPECT_EQ(grant.fs_global_scope(), global);
}

TEST_F(GrantTest, FsPathsInsideBothFoldersOnly) {
    const Grant grant = make();
    const std::string documents = (root_ / "Documents").string();
    // Dot segments are removed before matching: cache/tiles/../../Documents drops both tiles and
    // cache and lands outside, while cache/./tiles/../a.txt stays inside. The last case needs the
    // explicit length 4 to keep its NUL byte.
    const std::pair<std::string, bool> cases[] = {
        {cache_ + "/tiles/3/4/5.png", true},
        {cache_ + "/tiles", true},
        {cache_, true},
        {cache_ + "/", true},
        {download_ + "/parcels.shp", true},
        {download_, true},
        {documents + "/report.txt", false},
        {root_.string(), false},
        {cache_ + "x/file", false},  // a sibling sharing the prefix
        {cache_ + "/../Documents/report.txt", false},
        {cache_ + "/tiles/../../Documents/report.txt", false},
        {cache_ + "/./tiles/../a.txt", true},
        {download_ + "/../../../../../../etc/passwd", false},
        {"tiles/a.png", false},  // relative
        {"", false},
        {cache_ + std::string("/a\0b", 4), false},
    };
    // Both commands must agree on every path. Their own scopes differ on the folders themselves,
    // but the plugin-wide scope makes up the difference.
    for (const auto& [path, allowed] : cases) {
        EXPECT_EQ(grant.fs_path_allowed("read_file", path), allowed) << path;
        EXPECT_EQ(grant.fs_path_allowed("write_file", path), allowed) << path;
    }
    // The path is inside the cache folder, so only the unknown command can cause the refusal.
    EXPECT_FALSE(grant.fs_path_allowed("not_a_command", cache_ + "/a"));
}

TEST_F(GrantTest, ASymlinkInsideAFolderCannotLeadOutside) {
    const Grant grant = make();
    // As text, paths through this link lie below the cache folder; only resolving it shows that
    // they end in Documents.
    fs::create_directory_symlink(root_ / "Documents", root_ / "cache" / "link");
    EXPECT_FALSE(grant.fs_path_allowed("read_file", cache_ + "/link/report.txt"));
    // new.txt does not exist, which shows that the link is followed even when the last part is
    // still to be created.
    EXPECT_FALSE(grant.fs_path_allowed("write_file", cache_ + "/link/new.txt"));
    EXPECT_TRUE(grant.fs_path_allowed("read_file", cache_ + "/tiles/new.txt"));
}

TEST_F(GrantTest, DroppedFilesAndFoldersAreAdmitted) {
    Grant grant = make();
    const std::string documents = (root_ / "Documents").string();
    const std::string file = documents + "/report.txt";
    EXPECT_FALSE(grant.fs_path_allowed("read_file", file));

    grant.admit_dropped(file);
    EXPECT_TRUE(grant.fs_path_allowed("read_file", file));
    EXPECT_FALSE(grant.fs_path_allowed("read_file", documents + "/other.txt"));
    // Dropping a file admits that file, not the folder that holds it.
    EXPECT_FALSE(grant.fs_path_allowed("read_dir", documents));

    // The trailing slash must make no difference to the match.
    grant.admit_dropped(documents + "/deep/");
    EXPECT_TRUE(grant.fs_path_allowed("read_dir", documents + "/deep"));
    EXPECT_TRUE(grant.fs_path_allowed("read_file", documents + "/deep/a/b/c.txt"));
    EXPECT_FALSE(grant.fs_path_allowed("read_file", documents + "/deep/../other.txt"));
    // "deeper" begins with "deep" but is a sibling, not a folder below it.
    EXPECT_FALSE(grant.fs_path_allowed("read_file", documents + "/deeper/x"));
    // A dropped path does not stand in for a granted command; the command is checked first.
    EXPECT_FALSE(grant.fs_path_allowed("not_a_command", documents + "/deep/x"));
}

TEST_F(GrantTest, DownloadsLandOnlyInTheProgramsFoldersTheWritableScopeOrAChosenFile) {
    const std::string data = (root_ / "data").string();
    fs::create_directories(root_ / "data" / "logs");
    // This grant has a data folder, which downloads may write to besides the cache and download
    // folders.
    Grant grant({cache_, download_, data}, {});
    const std::string documents = (root_ / "Documents").string();
    fs::create_directory_symlink(root_ / "Documents", root_ / "Downloads" / "link");
    struct Case {
        std::string path;
        bool allowed;
    };
    // The folder new/deeper does not exist, so a download target need not be there yet.
    // "data-other" shares its first letters with the data folder but is a different folder.
    const std::vector<Case> cases = {
        {download_ + "/a.pdf", true},
        {download_ + "/new/deeper/a.pdf", true},
        {cache_ + "/update/setup.exe", true},
        {data + "/logs/x.txt", true},
        {documents + "/report.txt", false},
        {download_ + "/../Documents/report.txt", false},
        {download_ + "/link/report.txt", false},
        {(root_ / "data-other" / "x").string(), false},
        {"/etc/passwd", false},
        {"report.txt", false},
        {"./Downloads/a.pdf", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto refusal = grant.download_refusal(c.path);
        EXPECT_EQ(!refusal.has_value(), c.allowed) << c.path << ": " << refusal.value_or("allowed");
    }
    EXPECT_EQ(grant.download_refusal("report.txt").value(),
              "the download path `report.txt` is relative; an absolute path is required");
    EXPECT_EQ(grant.download_refusal("/etc/passwd").value(),
              "the download path `/etc/passwd` is outside the program's own folders, the cache and download folders, "
              "and was not chosen in a save dialog");

    // A file the user chose in a save dialog, and that file only.
    grant.admit_save_choice(documents + "/./chosen.pdf");
    // The choice was recorded as "/./chosen.pdf" and still matches, since both sides are
    // normalised. The file need not exist.
    EXPECT_FALSE(grant.download_refusal(documents + "/chosen.pdf").has_value());
    EXPECT_TRUE(grant.download_refusal(documents + "/chosen.pdf/x").has_value());
    EXPECT_TRUE(grant.download_refusal(documents + "/other.pdf").has_value());
    // The page's file-system scope did not grow with it.
    EXPECT_FALSE(grant.fs_path_allowed("write_file", documents + "/chosen.pdf"));
}

TEST_F(GrantTest, HttpScopeMatchesSchemeHostAndPortExactly) {
    const Grant real = make({"https://oss.example.com", "https://api.example.com", "https://img.example.com",
                             "https://db.example.com"});
    // An explicit port 443 equals the https default and the host ignores case. In the refused
    // cases the permitted host is only the start of a longer name, part of the path, or text
    // beside an "@".
    const std::pair<const char*, bool> real_cases[] = {
        {"https://api.example.com/version.json", true},
        {"https://api.example.com", true},
        {"https://API.example.com/x?y=1", true},
        {"https://api.example.com:443/x", true},
        {"http://api.example.com/x", false},
        {"https://api.example.com:8443/x", false},
        {"https://api.example.com.evil.net/x", false},
        {"https://evil.net/https://api.example.com/", false},
        {"https://api.example.com@evil.net/", false},
        {"https://evil.net\\@api.example.com/", false},
        {"https://other.example.com/", false},
        {"ftp://api.example.com/", false},
        {"api.example.com/x", false},
        {"", false},
    };
    for (const auto& [url, allowed] : real_cases) EXPECT_EQ(real.http_url_allowed(url), allowed) << url;

    const Grant local = make({"http://127.0.0.1:18082", "http://127.0.0.1:18080", "http://127.0.0.1:18083",
                              "http://127.0.0.1:18081"});
    // With no port the http default 80 applies, which is none of the configured ports. "localhost"
    // is refused because hosts are compared as text and not resolved.
    const std::pair<const char*, bool> local_cases[] = {
        {"http://127.0.0.1:18080/app/version", true},
        {"http://127.0.0.1:18083/a.png", true},
        {"https://127.0.0.1:18080/app/version", false},
        {"http://127.0.0.1:18084/tiles", false},
        {"http://127.0.0.1/x", false},
        {"http://localhost:18080/x", false},
    };
    for (const auto& [url, allowed] : local_cases) EXPECT_EQ(local.http_url_allowed(url), allowed) << url;
}

TEST_F(GrantTest, OpenerScopes) {
    const Grant grant = make();
    for (const char* url : {"mailto:someone@example.com", "tel:+8610123", "http://example.com", "https://example.com/a"}) {
        EXPECT_TRUE(grant.open_url_allowed(url)) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "https://", "smb://host/share",
                            "https://example.com/\nrm"}) {
        EXPECT_FALSE(grant.open_url_allowed(url)) << url;
    }
    EXPECT_TRUE(grant.open_path_allowed(cache_ + "/update/setup.exe"));
    EXPECT_TRUE(grant.open_path_allowed(cache_ + "/setup.exe"));
    EXPECT_FALSE(grant.open_path_allowed(cache_ + "/setup.sh"));
    EXPECT_FALSE(grant.open_path_allowed(download_ + "/setup.exe"));
    // Normalises to setup.exe beside the cache folder, so the suffix fits but the place does not.
    EXPECT_FALSE(grant.open_path_allowed(cache_ + "/../setup.exe"));
    // Appending ".exe" to the folder's name gives a sibling of the folder, not something below it.
    EXPECT_FALSE(grant.open_path_allowed(cache_ + ".exe"));
}

}  // namespace
}  // namespace tenurist::core
