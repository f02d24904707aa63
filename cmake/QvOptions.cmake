# Compiler settings shared by every target: warnings, reproducible floating point, ccache, sanitizers.

find_program(QV_CCACHE ccache)
if(QV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QV_CCACHE})
endif()

add_library(qv_build_settings INTERFACE)
target_compile_options(qv_build_settings INTERFACE
  -Wall -Wextra
  # Maths results must be identical on every machine: no contraction into FMA, no fast-math.
  -ffp-contract=off -fno-fast-math)
target_compile_definitions(qv_build_settings INTERFACE $<$<BOOL:${QV_MEM_PASSTHROUGH}>:QV_MEM_PASSTHROUGH=1>)

if(QV_SANITIZE STREQUAL "address")
  target_compile_options(qv_build_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(qv_build_settings INTERFACE -fsanitize=address,undefined)
elseif(QV_SANITIZE STREQUAL "thread")
  target_compile_options(qv_build_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qv_build_settings INTERFACE -fsanitize=thread)
elseif(NOT QV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QV_SANITIZE must be empty, 'address' or 'thread'")
endif()
# Fuzz builds (clang): every library gets coverage instrumentation, so that libFuzzer is guided by the
# engine code it exercises; the fuzzer's own runtime is linked into the fuzz targets only.
if(QV_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(qv_build_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()
# Sanitizers must see every allocation at its real size: route the engine heap to the C library.
if(NOT QV_SANITIZE STREQUAL "")
  target_compile_definitions(qv_build_settings INTERFACE QV_MEM_PASSTHROUGH=1)
endif()
