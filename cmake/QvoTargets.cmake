# The two target shapes every component repeats: its C++ tests and its
# libFuzzer targets.

# qvo_add_tests(<component> SOURCES test_a.cpp ... LIBS lib ... [EXTRA extra.cpp ...])
# One GoogleTest program per source, named <component>_<source stem>, linked
# to LIBS and GTest's main, with the EXTRA sources compiled into each. Tests
# see tests/ on their include path (the shared support headers) and the source
# folder as QVO_SOURCE_DIR (the fixtures).
function(qvo_add_tests component)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;EXTRA" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "qvo_add_tests(${component}): no SOURCES")
  endif()
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(stem ${source} NAME_WE)
    set(target ${component}_${stem})
    add_executable(${target} ${source} ${ARG_EXTRA})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE QVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${target} TEST_PREFIX "${component}." DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# qvo_add_fuzzer(<name> <lib>... [SEEDS <pattern>...])
# The libFuzzer program <name> from <name>.cpp in the calling folder, linked
# to the libraries given, with tests/ on its include path (the shared support
# header). Its seeds are fuzz/corpus/<name without fuzz_>/ and the fixture
# files or folders the SEEDS patterns match (globs relative to the source
# folder, e.g. tests/fixtures/fmt/*.stl), so a fixture seeds a fuzzer without
# a copy in the corpus. <name>.seeds beside the program lists them, one path
# a line, for the fuzz runs of scripts/test.
function(qvo_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SEEDS" ${ARGN})
  add_executable(${name} ${name}.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)

  string(REGEX REPLACE "^fuzz_" "" corpus ${name})
  set(seeds "")
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus})
    list(APPEND seeds ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus})
  endif()
  foreach(pattern IN LISTS ARG_SEEDS)
    file(GLOB matches LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${pattern})
    if(NOT matches)
      message(FATAL_ERROR "qvo_add_fuzzer(${name}): no seed matches ${pattern}")
    endif()
    list(APPEND seeds ${matches})
  endforeach()
  list(JOIN seeds "\n" lines)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.seeds "${lines}\n")
endfunction()

# qvo_portable_library(<component> [LIBS lib...])
# qvo_<component>_portable: the library qvo_<component> built again from its
# sources with QVO_PORTABLE_ONLY, which leaves out every processor-specific
# path, so that tests and benchmarks run here the code other processors run.
# Linked to the LIBS given instead of qvo_<component>'s own.
function(qvo_portable_library component)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(target qvo_${component}_portable)
  if(TARGET ${target})
    return()
  endif()
  get_target_property(sources qvo_${component} SOURCES)
  get_target_property(folder qvo_${component} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${folder}/)
  add_library(${target} STATIC EXCLUDE_FROM_ALL ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PUBLIC QVO_PORTABLE_ONLY)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# Whether this build has processor-specific paths that a second, portable
# run of their tests should cover (x86-64's; AArch64 has only the NEON step
# of the UTF-8 check, whose portable twin the x86-64 runs cover).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(QVO_HAS_PROCESSOR_PATHS ON)
else()
  set(QVO_HAS_PROCESSOR_PATHS OFF)
endif()
