/*
 * Opens the SDL2 shared library on the first request and fills the function table from it; the
 * outcome, the reason for a failure and the table live in one static record that both functions
 * use.
 */
#include "platform/sdl/qvSDL_Library.h"

#include <dlfcn.h>

namespace {

struct Loaded {
    bool tried = false;
    bool ok = false;
    std::string why;
    qvSDLLibrary table;
};

Loaded& TheLibrary() {
    static Loaded* loaded = new Loaded();  // lives to process exit: SDL stays mapped once opened
    return *loaded;
}

}  // namespace

bool qvSDL_Load(std::string* why) {
    Loaded& loaded = TheLibrary();
    if (!loaded.tried) {
        // Set before the attempt, so a failure is remembered too and not tried again.
        loaded.tried = true;
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = dlerror();
            loaded.why = std::string("SDL2 cannot be loaded: ") + (error ? error : "libSDL2-2.0.so.0 not found");
        } else {
            // Starts as true and drops at the first name not found; later misses leave why alone,
            // so it names the first one.
            loaded.ok = true;
#define QV_SDL_RESOLVE(name)                                                                       \
    loaded.table.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                \
    if (!loaded.table.name && loaded.ok) {                                                         \
        loaded.ok = false;                                                                         \
        loaded.why = "the SDL2 library lacks " #name;                                              \
    }
            QV_SDL_FUNCTIONS(QV_SDL_RESOLVE)
#undef QV_SDL_RESOLVE
        }
    }
    // On success this clears the caller's string, since why was never filled.
    if (why) *why = loaded.why;
    return loaded.ok;
}

const qvSDLLibrary& qvSDL() { return TheLibrary().table; }
