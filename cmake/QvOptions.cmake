# Compiler settings shared by every target: warnings, reproducible floating point, ccache, sanitizers.

# ccache, set up so that two checkouts of one commit share their objects (a fresh CI clone right after a
# build in the working copy hits the cache): paths are hashed relative to the repo root, the build folder
# is not hashed, and the paths written into objects (debug information, __FILE__) are made relative to
# the repo root below.
find_program(QV_CCACHE ccache)
if(QV_CCACHE)
  set(QV_CCACHE_ENV CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1)
  set(QV_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env ${QV_CCACHE_ENV} ${QV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QV_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QV_CCACHE_LAUNCHER})
endif()

add_library(qv_build_settings INTERFACE)
# LLVM's linker when it is installed (scripts/install-deps.sh installs it): it links the large sanitizer
# test binaries in about a third of the default linker's time.
find_program(QV_LLD ld.lld)
if(QV_LLD)
  target_link_options(qv_build_settings INTERFACE -fuse-ld=lld)
endif()
target_compile_options(qv_build_settings INTERFACE
  -Wall -Wextra $<$<BOOL:${QV_WERROR}>:-Werror>
  # Maths results must be identical on every machine: no contraction into FMA, no fast-math.
  -ffp-contract=off -fno-fast-math
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
# g++ 12 loses the system-header status of a precompiled header's lines, so its false warnings inside
# the standard library's inlined code (std::string's copies, at -O2) are no longer hidden and would stop
# a warnings-as-errors build. Those four stay on in the unity builds, which CI also compiles.
if(QV_PCH_STD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(qv_build_settings INTERFACE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
                         -Wno-restrict)
endif()
# After the build type's -g, so that it wins.
if(QV_LINE_TABLES_ONLY)
  target_compile_options(qv_build_settings INTERFACE -g1)
endif()
# Split debug information: each object's debug information stays beside it in a .dwo file, and a linked
# program keeps only line tables and a pointer to them. Every test program links most of the engine, so
# with the debug information copied into each one a test build took about 22 GB; split, the objects'
# information is kept once. Debuggers and the sanitizers' symbolizer read the .dwo files where the build
# left them.
if(QV_SPLIT_DWARF AND CMAKE_BUILD_TYPE MATCHES "Debug|RelWithDebInfo")
  target_compile_options(qv_build_settings INTERFACE -gsplit-dwarf)
  # What stays in a program (line tables, address tables) is compressed: it is read only for a stack or
  # a debugger. No index for the debugger either: it would cost each program a third of its size.
  target_link_options(qv_build_settings INTERFACE -Wl,--compress-debug-sections=zlib)
endif()
# Position-independent code for the test builds' shared copy of the product (QV_TEST_BUNDLE) binds its
# calls as a static program does: nothing outside it replaces its functions.
if(QV_TEST_BUNDLE)
  target_compile_options(qv_build_settings INTERFACE -fno-semantic-interposition)
endif()
target_compile_definitions(qv_build_settings INTERFACE $<$<BOOL:${QV_MEM_PASSTHROUGH}>:QV_MEM_PASSTHROUGH=1>
                           $<$<BOOL:${QV_ASSERTS}>:QV_ASSERTS=1>)

# The sanitizers' instrumentation hides from g++ 12 what the code does with a value, and its flow-based
# warnings (maybe-uninitialized, use-after-free) then report paths that do not exist, inside the
# standard library too; the normal build keeps them.
if(NOT QV_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(qv_build_settings INTERFACE -Wno-maybe-uninitialized -Wno-use-after-free)
endif()
# The sanitizer build is a check, not a product: its libraries compile at -Og (tests already do), which
# costs about a quarter less compile time than the build type's -O2 and keeps every check; the engine
# code then runs slower under the tests, which is cheap next to compiling it. qv_library() and the
# precompiled standard headers use it (they must agree for the precompiled header to be accepted). The
# ThreadSanitizer build keeps -O2: at -Og its libraries compile a third faster, but its tests then run
# about twice as long, which costs more than it saves.
# Test code (qv_test_compile_settings) compiles at -Og, in the ASan+UBSan build at -O0: about a sixth less
# compile time again, and the address checker sees every load and store the test code makes; the
# ThreadSanitizer build keeps -Og, so the warnings that need the optimiser's flow analysis still see the
# tests.
# Every test runs with the local platform client's state in the build folder and under one user name, so
# that no test touches the user's own state and every machine sees the same platform identity (a test
# binary that runs the game gives it a fresh state folder of its own: tests/support/private_documents.h).
# The render device records unless a test asks for the drawing back end itself (the image tests do), so
# that tests which start the engine do not start the software rasteriser's threads; the software
# rasteriser keeps to two threads where it runs.
set(QV_TEST_ENVIRONMENT "QV_GALAXY_HOME=${PROJECT_BINARY_DIR}/galaxy-home" "QV_GALAXY_USER=tester"
    "QV_RENDER_BACKEND=record" "LP_NUM_THREADS=2")
set(QV_LIBRARY_OPTIMISE "")
set(QV_TEST_OPTIMISE -Og)
if(QV_SANITIZE STREQUAL "address")
  set(QV_LIBRARY_OPTIMISE -Og)
  set(QV_TEST_OPTIMISE -O0)
  # Test code (qv_test_compile_settings marks it) is checked by the address checker only: the undefined-
  # behaviour checks are for the engine's and the game's code, which the tests run, and on test code they
  # cost a third of its compile time (its assertion macros are mostly arithmetic and comparisons).
  set(test_code "$<BOOL:$<TARGET_PROPERTY:QV_TEST_CODE>>")
  target_compile_options(qv_build_settings INTERFACE -fno-omit-frame-pointer
                         "$<IF:${test_code},-fsanitize=address,-fsanitize=address$<COMMA>undefined>"
                         "$<$<NOT:${test_code}>:-fno-sanitize-recover=undefined>")
  target_link_options(qv_build_settings INTERFACE -fsanitize=address,undefined)
  # Every test runs with the leak checker's list of known leaks, each entry with its reason and the
  # change that will close it (tests/support/lsan-suppressions.txt); anything else leaked fails its binary.
  # The checker does not follow the dynamic thread-local blocks of loaded libraries on its own
  # (intercept_tls_get_addr=0, read by the checker from its own options): this runtime guesses such a
  # block's bounds from the 16 bytes before it, which on its own heap are an allocation header, so that
  # now and then the leak check at exit reads a made-up range and dies ("Tracer caught signal 11"). The
  # blocks stay reachable through the thread's block table, which the checker scans as heap.
  list(APPEND QV_TEST_ENVIRONMENT
       "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-suppressions.txt:print_suppressions=0:intercept_tls_get_addr=0")
elseif(QV_SANITIZE STREQUAL "thread")
  target_compile_options(qv_build_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qv_build_settings INTERFACE -fsanitize=thread)
  # Every test runs with these, under ctest or by hand through ctest's environment: the first report ends
  # the process with a failure (a report printed by a passing test would be missed), and what is known
  # to be benign is listed, each entry with its reason, in the suppression file.
  list(APPEND QV_TEST_ENVIRONMENT
       "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan-suppressions.txt")
elseif(NOT QV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QV_SANITIZE must be empty, 'address' or 'thread'")
endif()
# One ENVIRONMENT property whose value is the list (its separators kept through the property call).
string(REPLACE ";" "\\;" QV_TEST_ENVIRONMENT "${QV_TEST_ENVIRONMENT}")
set(QV_TEST_ENVIRONMENT ENVIRONMENT "${QV_TEST_ENVIRONMENT}")
# Fuzz builds (clang): every library gets coverage instrumentation, so that libFuzzer is guided by the
# engine code it exercises; the fuzzer's own runtime is linked into the fuzz targets only.
# QV_FUZZ_BUILD_ONLY (scripts/fuzz.sh --build-only) only shows that the fuzz targets compile and link with clang and libFuzzer:
# nothing runs, so the libraries and the targets skip the sanitizers, the coverage instrumentation, the
# optimiser and the debug information, at about a fifth of the instrumented build's compile time.
set(QV_FUZZ_TARGET_SANITIZE -fsanitize=fuzzer,address,undefined)
set(QV_FUZZ_TARGET_OPTIMISE "")
if(QV_FUZZ_BUILD_ONLY)
  if(NOT QV_BUILD_FUZZ OR NOT QV_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QV_FUZZ_BUILD_ONLY goes with QV_BUILD_FUZZ=ON and without QV_SANITIZE")
  endif()
  set(QV_LIBRARY_OPTIMISE -O0)
  set(QV_FUZZ_TARGET_SANITIZE -fsanitize=fuzzer)
  set(QV_FUZZ_TARGET_OPTIMISE -O0)
  target_compile_options(qv_build_settings INTERFACE -g0)
elseif(QV_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(qv_build_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()
# The address checker must see every allocation at its real size: route the engine heap to the C library.
# The thread checker runs with the engine heap, so that its pools and size classes are checked too
# (QV_MEM_PASSTHROUGH=ON routes them to the C library there as well).
if(QV_SANITIZE STREQUAL "address")
  target_compile_definitions(qv_build_settings INTERFACE QV_MEM_PASSTHROUGH=1)
endif()
