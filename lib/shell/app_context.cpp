/*
 * Collects the per-user folders, then builds the grant from them and the configured origins, and
 * last attaches the embedded front end. Either a complete context is returned or an exception is
 * thrown.
 */
#include "shell/app_context.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "deployment_settings.h"
#include "platform/platform.h"

namespace tenurist::shell {

AppContext build_app_context() {
    AppContext context;
    context.data_dir = platform::app_data_dir();
    context.cache_dir = platform::app_cache_dir();
    const std::string log_dir = platform::app_log_dir();
    // Relative folders would make the grant's scopes depend on the working folder.
    for (const std::string* dir : std::initializer_list<const std::string*>{&context.data_dir, &context.cache_dir, &log_dir}) {
        // The absolute check also catches a missing base folder on Windows: "" plus
        // "/com.quarvo.vqz" is not empty, but without a drive it is not absolute.
        if (dir->empty() || !std::filesystem::path(*dir).is_absolute()) throw std::runtime_error("no per-user application folder");
    }
    context.log_file = log_dir + "/" + std::string(kProductName) + ".log";

    context.grant = std::make_unique<core::Grant>(
        core::GrantFolders{context.cache_dir, platform::download_dir(), context.data_dir},
        std::vector<std::string>{settings::objectStorageOrigin, settings::businessApiOrigin, settings::pictureOrigin,
                                 settings::documentDbOrigin});

    // Only a pointer is kept; the context does not own the table.
    context.assets = &core::embedded_assets();
    if (!context.assets->find("/index.html")) throw std::runtime_error("the embedded front end has no index.html");
    return context;
}

}  // namespace tenurist::shell
