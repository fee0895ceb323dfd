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

# qvo_add_fuzzer(<name> <lib>...)
# The libFuzzer program <name> from <name>.cpp in the calling folder, linked
# to the libraries given. Seeds live in fuzz/corpus/<name without fuzz_>.
function(qvo_add_fuzzer name)
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
