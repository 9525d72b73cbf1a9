/*
 * Starts a pthread with the requested stack size, runs the caller's work on it and blocks until it
 * ends.
 */
#include "shell/big_stack_thread.h"

#include <cstring>

#include <pthread.h>

namespace tenurist::shell {
namespace {

// The argument points at the caller's own function object, which stays alive because the caller is
// waiting in pthread_join.
void* thread_main(void* argument) {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work, std::string& error) {
    pthread_attr_t attributes;
    // The pthread calls return their error code directly and do not set errno; the first failure
    // skips the later steps and supplies the message.
    int code = pthread_attr_init(&attributes);
    if (code == 0) code = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (code == 0) code = pthread_create(&thread, &attributes, &thread_main, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    if (code != 0) {
        error = std::strerror(code);
        return false;
    }
#ifdef __linux__
    pthread_setname_np(thread, "app-context");
#endif
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace tenurist::shell
