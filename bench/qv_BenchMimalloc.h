#pragma once
// mimalloc for the benchmarks that measure against it, loaded privately (dlopen with RTLD_LOCAL): linked
// in, it would take over malloc for the whole process and every glibc column would measure it too.
// Available only where the build found the library (QV_HAVE_MIMALLOC, QV_MIMALLOC_PATH).
#if defined(QV_HAVE_MIMALLOC)
#include <cstddef>
#include <dlfcn.h>

namespace qv_bench {

struct MimallocLibrary {
    void* (*malloc)(std::size_t) = nullptr;
    void (*free)(void*) = nullptr;
    MimallocLibrary() {
        if (void* library = dlopen(QV_MIMALLOC_PATH, RTLD_NOW | RTLD_LOCAL)) {
            malloc = reinterpret_cast<void* (*)(std::size_t)>(dlsym(library, "mi_malloc"));
            free = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        }
    }
    bool Available() const { return malloc && free; }
};

// The one loaded library of the process.
inline const MimallocLibrary& Mimalloc() {
    static const MimallocLibrary library;
    return library;
}

}  // namespace qv_bench
#endif
