// The C boundary: nothing thrown inside may cross it, and string results live
// in a per-thread buffer because the host copies them and never frees them.
#pragma once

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

template <class Fn>
const char* guardText(Fn&& fn) noexcept {
  std::string& result = threadResult();
  try {
    result = fn();
  } catch (...) {
    result.clear();
  }
  return result.c_str();
}

template <class Fn>
bool guardFlag(Fn&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    return false;
  }
}

template <class Fn>
void guardVoid(Fn&& fn) noexcept {
  try {
    fn();
  } catch (...) {
  }
}

}  // namespace quarvo
