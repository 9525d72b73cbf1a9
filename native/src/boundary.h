// The C boundary: every export runs its work through `guard`, which clears the
// calling thread's last error, turns anything thrown into the export's failure
// value, and keeps the failure's code and message for `last_error`. String
// results live in a per-thread buffer because the host copies them and never
// frees them.
#pragma once

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quarvo.h"

namespace quarvo {

// A failure the caller should hear about, with its code from quarvo.h. The
// message is for the user (Chinese); a message of GEOS, GDAL or libcurl may
// follow it as the technical detail.
class Failure : public std::runtime_error {
 public:
  Failure(int32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

struct InvalidInput : Failure {
  explicit InvalidInput(const std::string& message) : Failure(QUARVO_INVALID_INPUT, message) {}
};
struct GeometryFailure : Failure {
  explicit GeometryFailure(const std::string& message) : Failure(QUARVO_GEOMETRY_FAILED, message) {}
};
struct FileFailure : Failure {
  explicit FileFailure(const std::string& message) : Failure(QUARVO_FILE_FAILED, message) {}
};
struct StorageFailure : Failure {
  explicit StorageFailure(const std::string& message) : Failure(QUARVO_STORAGE_FAILED, message) {}
};
struct NotConfigured : Failure {
  explicit NotConfigured(const std::string& message) : Failure(QUARVO_NOT_CONFIGURED, message) {}
};

inline std::string_view arg(const char* s) { return s ? std::string_view(s) : std::string_view(); }

struct LastError {
  int32_t code = QUARVO_OK;
  std::string message;
};

inline LastError& lastError() {
  thread_local LastError last;
  return last;
}

inline void recordFailure(int32_t code, const char* message) noexcept {
  LastError& last = lastError();
  last.code = code;
  try {
    last.message = message;
  } catch (...) {
    last.message.clear();  // no memory for the text; the code still tells
  }
}

inline std::string& threadResult() {
  thread_local std::string result;
  return result;
}

// A result buffer above this size is released at the thread's next call
// instead of being kept at its peak for the thread's life.
constexpr size_t kKeptResultBytes = 1 << 20;
// After a call that read or wrote this much GeoJSON, freed memory is handed
// back to the system: the allocator otherwise keeps each worker thread's
// arena at the peak of the largest call it ever made.
constexpr size_t kTrimAfterBytes = 4 << 20;

// Bytes of text the current call on this thread has read or written.
inline size_t& callVolume() {
  thread_local size_t bytes = 0;
  return bytes;
}

inline void giveBackMemory(size_t resultBytes) noexcept {
  size_t& volume = callVolume();
  const bool large = volume + resultBytes >= kTrimAfterBytes;
  volume = 0;
#if defined(__GLIBC__)
  if (large) malloc_trim(0);
#else
  (void)large;
#endif
}

// The one wrapper of every export: `fn()`'s value, or `failed` with the
// failure recorded.
template <class Result, class Fn>
Result guard(Result failed, Fn&& fn) noexcept {
  LastError& last = lastError();
  last.code = QUARVO_OK;
  last.message.clear();
  try {
    return fn();
  } catch (const Failure& f) {
    recordFailure(f.code(), f.what());
  } catch (const std::bad_alloc&) {
    recordFailure(QUARVO_INTERNAL, "内存不足");
  } catch (const std::exception& e) {
    recordFailure(QUARVO_INTERNAL, (std::string("内部错误：") + e.what()).c_str());
  } catch (...) {
    recordFailure(QUARVO_INTERNAL, "内部错误");
  }
  return failed;
}

template <class Fn>
const char* guardText(Fn&& fn) noexcept {
  std::string& result = threadResult();
  // The previous answer was only promised until this call.
  if (result.capacity() > kKeptResultBytes) std::string().swap(result);
  const bool answered = guard(false, [&] {
    result = fn();
    return true;
  });
  if (!answered) result.clear();
  giveBackMemory(result.size());
  return result.c_str();
}

template <class Fn>
bool guardFlag(Fn&& fn) noexcept {
  const bool ok = guard(false, std::forward<Fn>(fn));
  giveBackMemory(0);
  return ok;
}

template <class Fn>
void guardVoid(Fn&& fn) noexcept {
  guard(false, [&] {
    fn();
    return true;
  });
}

}  // namespace quarvo
