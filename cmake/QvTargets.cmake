# The standard headers that nearly every source reaches through the engine's own headers. Parsing them
# was most of a source's compile time (about six lines in seven of a preprocessed engine source), so
# with QV_PCH_STD (every build; a unity group still parsed them once each, about a tenth of the sanitizer
# builds' compile time) they are precompiled once for the libraries (qv_std_pch) and, with GoogleTest,
# once for the tests (tests/support). Only standard headers go in, never an engine header, so that a
# source missing one of the engine's includes still fails; the source checks start every source from the
# same headers (scripts/check-sources.py), so that what they prove is what every build compiles.
set(QV_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <functional> <limits> <map> <memory> <mutex> <new> <optional> <set> <shared_mutex>
  <string> <string_view> <thread> <tuple> <type_traits> <unordered_map> <unordered_set> <utility> <vector>)

# qv_use_std_pch(TARGET)
#   The target's C++ sources start from the precompiled standard headers of qv_std_pch (made by the first
#   call). Libraries compile with the same flags, so one precompiled header serves them all; ccache is
#   told that a precompiled header is in play (see qv_test_compile_settings) except for qv_system, whose
#   build stamp must never be served from an older build.
function(qv_use_std_pch target)
  if(NOT TARGET qv_std_pch)
    set(src ${PROJECT_BINARY_DIR}/qv_std_pch.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// The translation unit that carries the standard headers' precompiled form.\n")
    endif()
    add_library(qv_std_pch STATIC ${src})
    target_link_libraries(qv_std_pch PRIVATE qv_build_settings)
    set_target_properties(qv_std_pch PROPERTIES UNITY_BUILD OFF)
    target_compile_options(qv_std_pch PRIVATE ${QV_LIBRARY_OPTIMISE})
    target_precompile_headers(qv_std_pch PRIVATE ${QV_PCH_STD_HEADERS})
    qv_pch_ccache(qv_std_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM qv_std_pch)
  if(NOT target STREQUAL "qv_system")
    qv_pch_ccache(${target})
  endif()
endfunction()

# qv_pch_ccache(TARGET)
#   ccache caches a compile that uses a precompiled header only when told to accept its defines and time
#   macros; a target with a source that uses __DATE__ or __TIME__ must not get this.
function(qv_pch_ccache target)
  if(QV_CCACHE)
    set_target_properties(${target} PROPERTIES
      CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;${QV_CCACHE_ENV};CCACHE_SLOPPINESS=pch_defines,time_macros;${QV_CCACHE}")
  endif()
endfunction()

# qv_drop_nested_libraries(LIST_VAR)
#   Drops from a glob the sources that lie in a sub-folder with a CMakeLists.txt of its own: that folder is
#   a library (or test binary) of its own (engine/physics/scenes inside tests/engine/physics).
function(qv_drop_nested_libraries list_var)
  set(kept)
  foreach(src IN LISTS ${list_var})
    get_filename_component(dir ${src} DIRECTORY)
    set(nested FALSE)
    string(LENGTH "${CMAKE_CURRENT_SOURCE_DIR}" root_length)
    string(LENGTH "${dir}" dir_length)
    while(dir_length GREATER root_length)
      if(EXISTS ${dir}/CMakeLists.txt)
        set(nested TRUE)
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
      string(LENGTH "${dir}" dir_length)
    endwhile()
    if(NOT nested)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()

# qv_library(NAME [DEPS targets...])
#   A static library made of every .cpp below the calling folder. Its headers are reached from the repo
#   root ("engine/system/qv_Memory.h").
#   PROGRAMS_ONLY: a library only programs link, kept out of the test builds' shared copy of the product.
function(qv_library name)
  cmake_parse_arguments(ARG "PROGRAMS_ONLY" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  qv_drop_nested_libraries(srcs)
  if(NOT srcs)
    # A folder whose first sources have not landed yet: headers only. They are listed, so that the
    # target and its folder show in CMake's code model (scripts/check-layering.py reads it).
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} INTERFACE ${headers})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE qv_build_settings Threads::Threads ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC qv_build_settings Threads::Threads ${ARG_DEPS})
  target_compile_options(${name} PRIVATE ${QV_LIBRARY_OPTIMISE})
  if(QV_PCH_STD)
    qv_use_std_pch(${name})
  endif()
  # The product's libraries (not the tests' helpers) go into the test builds' one shared copy.
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT where MATCHES "^tests/" AND NOT ARG_PROGRAMS_ONLY)
    set_property(GLOBAL APPEND PROPERTY QV_PRODUCT_LIBRARIES ${name})
  endif()
endfunction()

# qv_test_bundle()
#   In a test build (QV_TEST_BUNDLE), every library of the product in one shared library, made once after
#   all of them are declared. Each test program, fuzz replay and test peer links it ahead of the libraries
#   it names (qv_link_test_bundle): the linker then finds every product symbol in the shared copy and takes
#   no object from the static libraries, which stay on the line only for what they bring to the compile
#   (include folders, definitions, the external libraries). A test build of a hundred programs that each
#   carried a copy of the engine took 22 GB, its sanitizer builds as much again; one copy is a few hundred
#   megabytes. The product's own programs (the game, the tools) stay linked statically, as in a release.
#   Test code must then never define a product symbol of its own (a double replaces an interface, not a
#   symbol): the copy's definition would be split from the double's.
function(qv_test_bundle)
  get_property(libs GLOBAL PROPERTY QV_PRODUCT_LIBRARIES)
  set(src ${PROJECT_BINARY_DIR}/qv_test_bundle.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// The product's libraries, whole, in the test programs' one shared library.\n")
  endif()
  add_library(qv_test_bundle SHARED ${src})
  set_target_properties(qv_test_bundle PROPERTIES UNITY_BUILD OFF)
  set(archives)
  foreach(lib IN LISTS libs)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND archives $<TARGET_FILE:${lib}>)
    endif()
  endforeach()
  # Every object of every library, then the libraries once more for what they link (the external
  # libraries); by then they have nothing left to give.
  target_link_libraries(qv_test_bundle PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive ${libs}
                        qv_build_settings)
  add_dependencies(qv_test_bundle ${libs})
  # Every symbol of the product resolved when the copy is made: one missing shows here, not in a test.
  target_link_options(qv_test_bundle PRIVATE -Wl,--no-undefined)
endfunction()

# qv_link_test_bundle(TARGET)
#   A test program of a build with the bundle links it first (see qv_test_bundle).
function(qv_link_test_bundle target)
  if(QV_TEST_BUNDLE)
    target_link_libraries(${target} PRIVATE qv_test_bundle)
  endif()
endfunction()

# qv_test_compile_settings(TARGET)
#   How test code compiles. At QV_TEST_OPTIMISE (-Og; -O0 in the ASan+UBSan build: cmake/QvOptions.cmake):
#   the same checks at about half the compile time of -O2 (test sources are most of the tree), while the
#   engine code they call keeps the build's own optimisation. Every test target shares the GoogleTest
#   header precompiled once by qv_test_support (tests/support); ccache must be told that a precompiled
#   header is in play, and only test targets get that sloppiness, so that an engine source using __DATE__
#   (the build stamp) is never served from an older build.
function(qv_test_compile_settings target)
  # Test code goes into programs only, never into the product's shared copy: it compiles as the compiler's
  # programs do (position-independent executables), so that the tests' precompiled header serves it all.
  set_target_properties(${target} PROPERTIES QV_TEST_CODE ON POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE ${QV_TEST_OPTIMISE})
  # A helper library of the tests (a qv_library) would start from the standard headers precompiled at the
  # libraries' optimisation, which the compiler refuses at the tests' own: it takes the tests' instead.
  get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(reuse STREQUAL "qv_std_pch")
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM qv_test_support)
  endif()
  qv_pch_ccache(${target})
endfunction()

# qv_test(NAME LIBS targets...)
#   One GoogleTest binary made of every .cpp below the calling folder, registered with CTest as one test.
function(qv_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  qv_drop_nested_libraries(srcs)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # The binary's own folder too: its helper headers sit at its top while its tests mirror the library's
  # concept folders.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests
                             ${CMAKE_CURRENT_SOURCE_DIR})
  # The product's one shared copy first (the platform layers' own tests link theirs alone: they must run
  # without the engine's heap behind the allocation operators).
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT where MATCHES "^tests/platform/")
    qv_link_test_bundle(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main
                        qv_build_settings)
  qv_test_compile_settings(${name})
  target_precompile_headers(${name} REUSE_FROM qv_test_support)
  # One CTest test per binary: all its tests in one process. A process per test cost a sanitizer
  # start-up each (several times the tests' own run time under ASan and TSan) and hid tests that leave
  # process-wide state behind for the next; every binary passes whole, in its own order. One test:
  # `build/test/tests/<folder>/<binary> --gtest_filter=Suite.Name`.
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  # ctest starts the costliest tests first; without the times of an earlier run (a fresh CI clone) it
  # goes by COST, here the binary's number of sources, so that the longest binaries do not start last
  # and run on alone while the other cores idle.
  list(LENGTH srcs cost)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS ${name} COST ${cost} ${QV_TEST_ENVIRONMENT})
  qv_threaded_test(${name} ${name})
endfunction()

# qv_bench(NAME SOURCES files... LIBS targets...)
#   A Google Benchmark program (bench/CMakeLists.txt). It compiles at the libraries' optimisation: the
#   build's own where it measures (scripts/bench.sh's Release build), -Og in the ASan+UBSan build, where CI
#   runs each program once. Not from the precompiled standard headers: the peers' pkg-config flags define
#   _REENTRANT, which the compiler rightly refuses to mix with headers precompiled without it. In a build
#   with tests the program links the product's one shared copy first, as the test programs do (under the
#   sanitizers a program that linked the game statically took 300 MB); the Release build that measures
#   has no tests and links the libraries statically, as the game does.
function(qv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  qv_link_test_bundle(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark qv_build_settings)
  target_compile_options(${name} PRIVATE ${QV_LIBRARY_OPTIMISE})
endfunction()
