/*
 * Runs work on a new pthread with the requested stack size and joins it, so the address of work
 * handed to the thread stays valid while it runs.
 */
#include <pthread.h>

#include <cstring>

#include "platform/big_stack_thread.h"

#include "platform/unique_fd.h"

namespace tevra::platform {
namespace {

void* trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return Error::other(system_error_text(rc));
    // A rejected stack size skips thread creation, but the attribute object is still destroyed
    // before the error returns.
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    if (rc == 0) {
        rc = pthread_create(&thread, &attr, trampoline,
                            const_cast<void*>(static_cast<const void*>(&work)));
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) return Error::other(system_error_text(rc));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace tevra::platform
