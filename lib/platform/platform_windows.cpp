// Windows side of the platform layer. Compiled only on Windows (see CMakeLists.txt).
#include "platform/platform.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace tenurist::platform {
namespace {

// Unpaired surrogates become U+FFFD, as with the POSIX host name.
std::string to_utf8(const std::wstring& wide) {
    // WideCharToMultiByte treats a length of zero as an error, so empty text is answered here.
    if (wide.empty()) return {};
    // The first call has no output buffer and only returns the number of bytes needed. As the
    // length is passed explicitly, no terminator is counted or written.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Same two-step conversion as to_utf8(). Without MB_ERR_INVALID_CHARS, malformed bytes are
// replaced and do not make the call fail.
std::wstring to_wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

// Returns the folder with forward slashes, so that callers can append "/" parts, or "" when the
// system cannot name it.
std::string known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string out;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) out = to_utf8(path);
    // The buffer must be released whether or not the call succeeded; null is allowed here.
    CoTaskMemFree(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

}  // namespace

std::string local_host_name() {
    DWORD size = 0;
    // Expected to fail: it only stores the needed size, terminator included. The second call sets
    // size to the length without the terminator, which is the count the string is built from.
    GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    std::vector<wchar_t> buffer(size + 1, L'\0');
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &size)) return {};
    return to_utf8(std::wstring(buffer.data(), size));
}

std::string home_dir() { return known_folder(FOLDERID_Profile); }
std::string app_data_dir() { return known_folder(FOLDERID_RoamingAppData) + "/" + std::string(kAppIdentifier); }
std::string app_cache_dir() { return known_folder(FOLDERID_LocalAppData) + "/" + std::string(kAppIdentifier); }
std::string app_log_dir() { return known_folder(FOLDERID_LocalAppData) + "/" + std::string(kAppIdentifier) + "/logs"; }
std::string download_dir() { return known_folder(FOLDERID_Downloads); }

std::string executable_dir() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut off, so only a smaller one is
        // complete. Otherwise the buffer doubles, from 260 to 520 to 1040 characters, and the call
        // is repeated.
        if (n < buffer.size()) {
            std::string path = to_utf8(std::wstring(buffer.data(), n));
            for (char& c : path) {
                if (c == '\\') c = '/';
            }
            // Drops the file name: "C:/Apps/host.exe" gives "C:/Apps".
            return path.substr(0, path.find_last_of('/'));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& absolute_path, std::string& error) {
    // A full path plus LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | SYSTEM32 keeps the
    // current directory and PATH out of the search for the library's own
    // dependencies. No system message box on a failed load.
    DWORD previous = 0;
    // The mode belongs to the calling thread, so other threads keep theirs while the library
    // loads.
    const bool mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous);
    HMODULE module = LoadLibraryExW(to_wide(absolute_path).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Read before the error mode is put back, since that call could overwrite the thread's last
    // error.
    const DWORD code = module ? 0 : GetLastError();
    // Nothing needs restoring when the mode could not be set or was already this one.
    if (mode_set && previous != SEM_FAILCRITICALERRORS) SetThreadErrorMode(previous, nullptr);
    if (!module) {
        error = "LoadLibraryExW failed with system error " + std::to_string(code);
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(module));
}

// Writes error only on failure; after a success it keeps whatever text it held before.
void* SharedLibrary::symbol(const std::string& name, std::string& error) const {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name.c_str());
    if (!address) error = "GetProcAddress failed with system error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(address);
}

}  // namespace tenurist::platform
