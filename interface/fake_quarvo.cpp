// A stand-in for the native library in the interface tests and the end-to-end
// tests: a few of the exports, each answering with what it received so the
// tests can see exactly which C arguments arrived, and an `is_valid` that can
// be made slow or stuck. Other exports are left out on purpose.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {
std::atomic<int> g_calls{0};
std::mutex g_mutex;
std::string g_last_path;
thread_local std::string t_result;
// What last_error reports for this thread's last call.
thread_local std::int32_t t_error_code = 0;
thread_local std::string t_error_message;

void fail(std::int32_t code, std::string message) {
    t_error_code = code;
    t_error_message = std::move(message);
}

const char* keep(std::string text) {
    fail(0, "");
    t_result = std::move(text);
    return t_result.c_str();
}

std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}
}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int fake_call_count() { return g_calls.load(); }

EXPORT const char* fake_last_path() {
    std::lock_guard lock(g_mutex);
    return keep(g_last_path);
}

// "bad" answers false; "fail:CODE:MESSAGE" fails with that code and message;
// "sleep:MS:ANSWER" answers ANSWER ("true" or not) after MS milliseconds;
// "wait:PATH" answers true once PATH exists; "stuck" never answers; anything
// else answers true.
EXPORT bool is_valid(const char* geometry) {
    ++g_calls;
    fail(0, "");
    const std::string text(geometry);
    if (text.rfind("fail:", 0) == 0) {
        const auto colon = text.find(':', 5);
        fail(std::stoi(text.substr(5, colon - 5)), colon == std::string::npos ? "" : text.substr(colon + 1));
        return false;
    }
    if (text.rfind("sleep:", 0) == 0) {
        const auto colon = text.find(':', 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(text.substr(6, colon - 6))));
        return colon != std::string::npos && text.substr(colon + 1) == "true";
    }
    if (text.rfind("wait:", 0) == 0) {
        while (::access(text.c_str() + 5, F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    }
    if (text == "stuck") {
        for (;;) ::pause();
    }
    return text != "bad";
}

EXPORT const char* read_shp(const char* path, std::int32_t epsg) {
    ++g_calls;
    return keep(std::string(path) + "|" + std::to_string(epsg));
}

EXPORT const char* merge_multi_polygon(const char* polygons, double tolerance) {
    ++g_calls;
    return keep(std::string(polygons) + "|" + number(tolerance));
}

EXPORT const char* polygon_hole_line_round(const char* polygon, const char* line, std::int32_t width,
                                           std::int32_t quad_segs) {
    ++g_calls;
    return keep(std::string(polygon) + "|" + line + "|" + std::to_string(width) + "|" + std::to_string(quad_segs));
}

EXPORT const char* merge_shp_file(const char* source, const char* merge, const char* clipper, bool fix_invalid,
                                  bool split) {
    ++g_calls;
    return keep(std::string(source) + "|" + merge + "|" + clipper + "|" + std::to_string(fix_invalid) + "|" +
                std::to_string(split));
}

EXPORT const char* check_and_fix_overlapped(const char* geometries, bool fix, double threshold) {
    ++g_calls;
    return keep(std::string(geometries) + "|" + std::to_string(fix) + "|" + number(threshold));
}

EXPORT const char* intersection(const char* first, const char*) {
    ++g_calls;
    return keep(first);
}

EXPORT const char* difference(const char*, const char*) {
    ++g_calls;
    return "\xFF\xFE not text";
}

EXPORT const char* pub_encrypt(const char*, const char* key_file) {
    ++g_calls;
    return keep(key_file);  // "" for the page's call
}

EXPORT const char* buffer_square(const char*, double) {
    ++g_calls;
    return nullptr;
}

EXPORT void add_proj_search_path(const char* path) {
    ++g_calls;
    fail(0, "");
    std::lock_guard lock(g_mutex);
    g_last_path = path;
}

EXPORT bool upload_file(const char*, const char*) {
    ++g_calls;
    fail(0, "");
    return false;
}

EXPORT const char* last_error(std::int32_t* code) {
    if (code) *code = t_error_code;
    return t_error_message.c_str();
}
