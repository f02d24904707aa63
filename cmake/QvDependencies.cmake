# Third-party libraries, all from Debian packages (scripts/install-deps.sh lists them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
# The SAX reader's fast parser (expat reads what it does not take: other encodings, DTDs, faults).
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Boost REQUIRED)
# Debian's C++ build of Lua 5.1: script errors unwind C++ frames. Never link the C build as well.
pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1-c++)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
# Hot paths of the core: CRC-32 folding (libdeflate) and the SHA digests (OpenSSL's libcrypto).
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
# The render device's drawing back end: EGL (a context without a display) and the OpenGL dispatch library.
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(OPENGL REQUIRED IMPORTED_TARGET opengl)
# The desktop's real devices (window, keyboard, mouse, game pads, audio output), used only where the machine
# has them; X11 for the desktop test's window tool.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# The sound layer's MPEG audio decoder (the soundtrack); datagen encodes the sample's tracks with LAME,
# which has no pkg-config file.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
if(QV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
