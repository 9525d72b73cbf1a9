// The compiled-in application context: identity, folders, the capability grant
// and the embedded front end. Built once at start-up and read-only afterwards
// (apart from the grant's run-time admissions of dropped files).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/assets.h"
#include "core/grant.h"

namespace tenurist::shell {

inline constexpr std::string_view kProductName = "Tenurist";
inline constexpr std::string_view kVersion = "1.0.1";
inline constexpr std::string_view kIdentifier = "com.quarvo.vqz";
inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 1000;
inline constexpr int kWindowMinHeight = 650;

struct AppContext {
    std::string data_dir;   // per-user data folder named after the identifier
    std::string cache_dir;  // per-user cache folder named after the identifier
    std::string log_file;   // "<log folder>/Tenurist.log"
    std::unique_ptr<core::Grant> grant;
    const core::AssetTable* assets = nullptr;
};

// Throws std::runtime_error when a part of the context cannot be made (no
// per-user folder, an asset table without its start page).
AppContext build_app_context();

}  // namespace tenurist::shell
