// Orders that Qt's event queue gives between threads, told to ThreadSanitizer. Qt's libraries are
// not built with it, and their locks (futexes) are invisible to it: a value one thread writes
// before it queues a call and the other reads inside the call looks like a data race. Where the
// program hands data over that way, the sender calls handedOver(key) after its last write and the
// receiver takenOver(key) before its first read. Nothing in any other build.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tobrik {

inline void handedOver([[maybe_unused]] const void* key) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void takenOver([[maybe_unused]] const void* key) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(key));
#endif
}

} // namespace tobrik
