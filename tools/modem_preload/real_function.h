/* The C library's own function behind a stand-in of the preload library. */
#ifndef PENSPOOL_REAL_FUNCTION_H
#define PENSPOOL_REAL_FUNCTION_H

#include <dlfcn.h>

/* The next definition of `name` after this library (the real one), looked up
 * once and kept in `*cache`; NULL when there is none. */
static inline void* real_function(void** cache, const char* name) {
    void* found = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (found == NULL) {
        found = dlsym(RTLD_NEXT, name);
        __atomic_store_n(cache, found, __ATOMIC_RELEASE);
    }
    return found;
}

#endif
