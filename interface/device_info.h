// The two host commands the host answers itself, without the native library.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tenurist::interface {

// The operating system as the page's update check names it.
#ifdef _WIN32
inline constexpr std::string_view kOsName = "windows";
#else
inline constexpr std::string_view kOsName = "linux";
#endif

// Initialises the digest library on the calling thread. Called at start-up,
// before the worker pool exists, so that the library's exit clean-up runs only
// after the workers (and their per-thread state) are gone.
void prepare_digests();

// Name-based UUID version 5 (SHA-1) in the DNS namespace, lower-case hyphenated.
std::string uuid_v5_dns(std::string_view name);

// {version, build_number, platform}; BUILD_NUMBER is read at each call.
nlohmann::ordered_json app_version();
// {uuid, hostname, os_type, version, build_number} for the given host name.
nlohmann::ordered_json device_info(const std::string& host_name);
// device_info() of this machine.
nlohmann::ordered_json device_info();

}  // namespace tenurist::interface
