// The C boundary: nothing thrown inside may cross it, and string results live
// in a per-thread buffer because the host copies them and never frees them.
#pragma once

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <stdexcept>
#include <string>
#include <string_view>

namespace quarvo {

// Thrown for inputs we refuse; the boundary turns every exception into the
// export's failure value, so this type only documents intent.
struct InvalidInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline std::string_view arg(const char* s) { return s ? std::string_view(s) : std::string_view(); }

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

template <class Fn>
const char* guardText(Fn&& fn) noexcept {
  std::string& result = threadResult();
  // The previous answer was only promised until this call.
  if (result.capacity() > kKeptResultBytes) std::string().swap(result);
  try {
    result = fn();
  } catch (...) {
    result.clear();
  }
  giveBackMemory(result.size());
  return result.c_str();
}

template <class Fn>
bool guardFlag(Fn&& fn) noexcept {
  bool ok = false;
  try {
    ok = fn();
  } catch (...) {
  }
  giveBackMemory(0);
  return ok;
}

template <class Fn>
void guardVoid(Fn&& fn) noexcept {
  try {
    fn();
  } catch (...) {
  }
}

}  // namespace quarvo
