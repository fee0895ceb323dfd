# Arrow C++ as shipped inside the pinned pyarrow wheel. Only libarrow itself
# is linked (not libarrow_python), through the imported target qvo::arrow.
# QVO_ARROW_LIBRARY_DIR names its folder; the Python module sets its own
# install RPATH into the installed pyarrow.
if(TARGET qvo::arrow)
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c
          "import pyarrow; pyarrow.create_library_symlinks(); print(pyarrow.__version__); print(pyarrow.get_include()); print(pyarrow.get_library_dirs()[0])"
  OUTPUT_VARIABLE _qvo_pyarrow_out
  ERROR_VARIABLE _qvo_pyarrow_err
  RESULT_VARIABLE _qvo_pyarrow_rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _qvo_pyarrow_rc EQUAL 0)
  message(FATAL_ERROR "pyarrow is needed for Arrow C++ (run scripts/bootstrap): ${_qvo_pyarrow_err}")
endif()
string(REPLACE "\n" ";" _qvo_pyarrow_lines "${_qvo_pyarrow_out}")
list(GET _qvo_pyarrow_lines 0 QVO_PYARROW_VERSION)
list(GET _qvo_pyarrow_lines 1 QVO_ARROW_INCLUDE_DIR)
list(GET _qvo_pyarrow_lines 2 QVO_ARROW_LIBRARY_DIR)

set(QVO_PYARROW_PINNED "26.0.1")
if(NOT QVO_PYARROW_VERSION STREQUAL QVO_PYARROW_PINNED)
  message(FATAL_ERROR "pyarrow ${QVO_PYARROW_PINNED} is required (found ${QVO_PYARROW_VERSION}); "
                      "Arrow C++ changes its ABI every major release")
endif()

find_library(QVO_ARROW_LIBRARY NAMES arrow PATHS "${QVO_ARROW_LIBRARY_DIR}" NO_DEFAULT_PATH REQUIRED)
set(QVO_ARROW_LIBRARY_DIR "${QVO_ARROW_LIBRARY_DIR}" CACHE INTERNAL "Folder of libarrow.so")

add_library(qvo::arrow SHARED IMPORTED GLOBAL)
set_target_properties(qvo::arrow PROPERTIES
  IMPORTED_LOCATION "${QVO_ARROW_LIBRARY}"
  IMPORTED_NO_SONAME FALSE
  INTERFACE_INCLUDE_DIRECTORIES "${QVO_ARROW_INCLUDE_DIR}"
  # The wheel is built for manylinux_2_28 with the new libstdc++ string ABI.
  INTERFACE_COMPILE_DEFINITIONS "_GLIBCXX_USE_CXX11_ABI=1")
# Arrow's headers are third-party code: keep our warning flags off them.
set_property(TARGET qvo::arrow PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${QVO_ARROW_INCLUDE_DIR}")
# Build-tree binaries that link qvo::arrow get the folder in their build
# RPATH from CMake itself (it lists the folders of linked shared libraries).
message(STATUS "Arrow C++ from pyarrow ${QVO_PYARROW_VERSION}: ${QVO_ARROW_LIBRARY}")
