# nanoarrow (the Arrow columnar format and IPC in C, with its flatcc
# runtime) built as the static library qvo_nanoarrow from the sources of the
# pinned `nanoarrow` sdist on PyPI, with ZSTD and LZ4 from Debian's static
# libraries. The
# sdist is fetched at configure time, checked against its hash, kept in a
# download cache and extracted into the build tree; no nanoarrow source lives
# in this repository.
if(TARGET qvo_nanoarrow)
  return()
endif()

set(QVO_NANOARROW_VERSION "0.9.0")
set(QVO_NANOARROW_SHA256 "1ce15bbed8532839347faa78824c5dbd3769bff60661003e34c6fba5dd881bd3")
set(_qvo_na_archive_name "nanoarrow-${QVO_NANOARROW_VERSION}.tar.gz")

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_qvo_default_cache "$ENV{XDG_CACHE_HOME}/qvo")
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(_qvo_default_cache "$ENV{HOME}/.cache/qvo")
else()
  set(_qvo_default_cache "${CMAKE_BINARY_DIR}/_downloads")
endif()
set(QVO_DOWNLOAD_CACHE "${_qvo_default_cache}" CACHE PATH
    "Folder that keeps fetched third-party sources between configures")
set(QVO_NANOARROW_SDIST "" CACHE FILEPATH
    "A local ${_qvo_na_archive_name} to use instead of fetching one")

function(_qvo_sha256_matches path out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS "${path}")
    file(SHA256 "${path}" hash)
    if(hash STREQUAL QVO_NANOARROW_SHA256)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

set(_qvo_na_fetch_script "${CMAKE_CURRENT_LIST_DIR}/fetch_sdist.py")

# The archive's link comes from the index's simple page and the file is
# downloaded as it is: `pip download` would first prepare the sdist's
# metadata, which sets up meson-python and Cython and runs a compiler.
function(_qvo_fetch_sdist dest)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND "${Python3_EXECUTABLE}" "${_qvo_na_fetch_script}" nanoarrow
                          "${QVO_NANOARROW_VERSION}" "${QVO_NANOARROW_SHA256}" "${dest}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Fetching the nanoarrow ${QVO_NANOARROW_VERSION} sdist failed "
                        "(or pass -DQVO_NANOARROW_SDIST=<path to ${_qvo_na_archive_name}>):\n${err}")
  endif()
endfunction()

if(QVO_NANOARROW_SDIST)
  set(_qvo_na_archive "${QVO_NANOARROW_SDIST}")
else()
  set(_qvo_na_archive "${QVO_DOWNLOAD_CACHE}/${_qvo_na_archive_name}")
  _qvo_sha256_matches("${_qvo_na_archive}" _qvo_na_cached)
  if(NOT _qvo_na_cached)
    message(STATUS "Fetching the nanoarrow ${QVO_NANOARROW_VERSION} sdist")
    file(MAKE_DIRECTORY "${QVO_DOWNLOAD_CACHE}")
    _qvo_fetch_sdist("${_qvo_na_archive}")
  endif()
endif()
_qvo_sha256_matches("${_qvo_na_archive}" _qvo_na_ok)
if(NOT _qvo_na_ok)
  message(FATAL_ERROR "${_qvo_na_archive} is not the nanoarrow ${QVO_NANOARROW_VERSION} sdist "
                      "(sha256 ${QVO_NANOARROW_SHA256} expected)")
endif()

# Extracted again only when the archive changes.
set(_qvo_na_root "${CMAKE_BINARY_DIR}/_deps/nanoarrow-${QVO_NANOARROW_VERSION}")
set(_qvo_na_stamp "${_qvo_na_root}/.extracted-${QVO_NANOARROW_SHA256}")
if(NOT EXISTS "${_qvo_na_stamp}")
  file(REMOVE_RECURSE "${_qvo_na_root}")
  file(ARCHIVE_EXTRACT INPUT "${_qvo_na_archive}" DESTINATION "${_qvo_na_root}"
       PATTERNS "nanoarrow-${QVO_NANOARROW_VERSION}/subprojects/arrow-nanoarrow/src/nanoarrow"
                "nanoarrow-${QVO_NANOARROW_VERSION}/subprojects/flatcc-*/include"
                "nanoarrow-${QVO_NANOARROW_VERSION}/subprojects/flatcc-*/src/runtime"
                "nanoarrow-${QVO_NANOARROW_VERSION}/subprojects/*/LICENSE*"
                "nanoarrow-${QVO_NANOARROW_VERSION}/subprojects/*/NOTICE*")
  file(TOUCH "${_qvo_na_stamp}")
endif()
set(_qvo_na_src "${_qvo_na_root}/nanoarrow-${QVO_NANOARROW_VERSION}/subprojects/arrow-nanoarrow/src")
file(GLOB _qvo_flatcc_dir LIST_DIRECTORIES true
     "${_qvo_na_root}/nanoarrow-${QVO_NANOARROW_VERSION}/subprojects/flatcc-*")
if(NOT EXISTS "${_qvo_na_src}/nanoarrow/nanoarrow_ipc.h" OR NOT _qvo_flatcc_dir)
  message(FATAL_ERROR "The nanoarrow sdist does not hold the expected sources: ${_qvo_na_root}")
endif()

# nanoarrow_config.h from its template; the symbol prefix keeps these C
# symbols apart from any other nanoarrow in the same process.
set(_qvo_na_config_dir "${CMAKE_BINARY_DIR}/_deps/nanoarrow-config")
string(REPLACE "." ";" _qvo_na_parts "${QVO_NANOARROW_VERSION}")
list(GET _qvo_na_parts 0 NANOARROW_VERSION_MAJOR)
list(GET _qvo_na_parts 1 NANOARROW_VERSION_MINOR)
list(GET _qvo_na_parts 2 NANOARROW_VERSION_PATCH)
set(NANOARROW_VERSION "${QVO_NANOARROW_VERSION}")
set(NANOARROW_NAMESPACE_DEFINE "#define NANOARROW_NAMESPACE QvoNanoarrow")
configure_file("${_qvo_na_src}/nanoarrow/nanoarrow_config.h.in"
               "${_qvo_na_config_dir}/nanoarrow/nanoarrow_config.h" @ONLY)

# Compressed streams are read through libzstd and liblz4 linked in
# statically, so the module needs neither at run time.
function(_qvo_static_library prefix header library package)
  find_path(${prefix}_INCLUDE_DIR ${header})
  find_library(${prefix}_STATIC_LIBRARY NAMES ${library})
  if(NOT ${prefix}_INCLUDE_DIR OR NOT ${prefix}_STATIC_LIBRARY)
    message(FATAL_ERROR "${library} or ${header} was not found: install ${package}")
  endif()
endfunction()
_qvo_static_library(QVO_ZSTD zstd.h libzstd.a libzstd-dev)
_qvo_static_library(QVO_LZ4 lz4frame.h liblz4.a liblz4-dev)

set(_qvo_na_sources
  ${_qvo_na_src}/nanoarrow/common/array.c
  ${_qvo_na_src}/nanoarrow/common/array_stream.c
  ${_qvo_na_src}/nanoarrow/common/schema.c
  ${_qvo_na_src}/nanoarrow/common/utils.c
  ${_qvo_na_src}/nanoarrow/ipc/codecs.c
  ${_qvo_na_src}/nanoarrow/ipc/decoder.c
  ${_qvo_na_src}/nanoarrow/ipc/encoder.c
  ${_qvo_na_src}/nanoarrow/ipc/reader.c
  ${_qvo_na_src}/nanoarrow/ipc/writer.c
  ${_qvo_flatcc_dir}/src/runtime/builder.c
  ${_qvo_flatcc_dir}/src/runtime/emitter.c
  ${_qvo_flatcc_dir}/src/runtime/verifier.c
  ${_qvo_flatcc_dir}/src/runtime/refmap.c)

add_library(qvo_nanoarrow STATIC ${_qvo_na_sources})
set_target_properties(qvo_nanoarrow PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON
                                               C_EXTENSIONS OFF)
target_include_directories(qvo_nanoarrow SYSTEM PUBLIC
  "${_qvo_na_config_dir}" "${_qvo_na_src}" "${_qvo_flatcc_dir}/include")
target_include_directories(qvo_nanoarrow PRIVATE "${QVO_ZSTD_INCLUDE_DIR}" "${QVO_LZ4_INCLUDE_DIR}")
target_compile_definitions(qvo_nanoarrow PRIVATE NANOARROW_IPC_WITH_ZSTD NANOARROW_IPC_WITH_LZ4)
target_link_libraries(qvo_nanoarrow PRIVATE "${QVO_ZSTD_STATIC_LIBRARY}" "${QVO_LZ4_STATIC_LIBRARY}")
# Third-party code: keep our warning flags from reporting on it.
target_compile_options(qvo_nanoarrow PRIVATE -w)
message(STATUS "nanoarrow ${QVO_NANOARROW_VERSION} sources: ${_qvo_na_root}")
