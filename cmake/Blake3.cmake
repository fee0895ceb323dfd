# BLAKE3 from the reference C sources that Debian ships in librust-blake3-dev,
# built as a static library with its run-time SIMD dispatch. No BLAKE3 source
# lives in this repository.
if(TARGET qvo_blake3)
  return()
endif()

file(GLOB QVO_BLAKE3_CANDIDATES LIST_DIRECTORIES true
  /usr/share/cargo/registry/blake3-*/c)
list(SORT QVO_BLAKE3_CANDIDATES COMPARE NATURAL ORDER DESCENDING)
find_path(QVO_BLAKE3_DIR blake3.h blake3_dispatch.c
  PATHS ${QVO_BLAKE3_CANDIDATES} NO_DEFAULT_PATH)
if(NOT QVO_BLAKE3_DIR)
  message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev")
endif()
message(STATUS "BLAKE3 sources: ${QVO_BLAKE3_DIR}")

set(QVO_BLAKE3_SOURCES
  ${QVO_BLAKE3_DIR}/blake3.c
  ${QVO_BLAKE3_DIR}/blake3_dispatch.c
  ${QVO_BLAKE3_DIR}/blake3_portable.c)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND UNIX)
  enable_language(ASM)
  foreach(isa sse2 sse41 avx2 avx512)
    list(APPEND QVO_BLAKE3_SOURCES ${QVO_BLAKE3_DIR}/blake3_${isa}_x86-64_unix.S)
  endforeach()
  set(QVO_BLAKE3_DEFINES "")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  # NEON is part of every AArch64 processor; BLAKE3 then calls it always.
  list(APPEND QVO_BLAKE3_SOURCES ${QVO_BLAKE3_DIR}/blake3_neon.c)
  set(QVO_BLAKE3_DEFINES BLAKE3_USE_NEON=1)
else()
  set(QVO_BLAKE3_DEFINES BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()

add_library(qvo_blake3 STATIC ${QVO_BLAKE3_SOURCES})
target_include_directories(qvo_blake3 SYSTEM PUBLIC ${QVO_BLAKE3_DIR})
target_compile_definitions(qvo_blake3 PRIVATE ${QVO_BLAKE3_DEFINES})
# Third-party code: keep our warning flags from reporting on it.
target_compile_options(qvo_blake3 PRIVATE -w)
