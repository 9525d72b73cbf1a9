// Runs one piece of work on a fresh thread with a stack of a chosen size and
// waits for it. std::thread cannot set a stack size, hence pthreads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tenurist::shell {

inline constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

// Runs `work` on a new thread with `stack_bytes` of stack and joins it. Returns
// false, with the system's reason in `error`, when the thread cannot be started;
// `work` has then not run.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work, std::string& error);

}  // namespace tenurist::shell
