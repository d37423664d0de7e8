# SPDX-License-Identifier: GPL-3.0-or-later
# The Python module's own sources (src/modules.txt: python.folder), compiled
# here against pybind11 and Python's headers where both are installed, so
# that every build, the one whose warnings are errors among them, checks
# them. setup.py builds and links the module itself; nothing here is
# linked or installed.
# pybind11's own search for Python runs an interpreter, and fails the
# configuration where the first one found is broken: its headers alone are
# taken, and Python's from CMake's own search.
set(PYBIND11_NOPYTHON ON)
find_package(pybind11 CONFIG QUIET)
find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
if(pybind11_FOUND AND Python3_Development.Module_FOUND)
  zelkor_folder_sources(zelkor_python_sources ${zelkor_list_python.folder})
  add_library(zelkor_python_check OBJECT ${zelkor_python_sources})
  # It sees the headers of its layers and its own folder only.
  zelkor_include_view(view python ${zelkor_list_python.layers})
  foreach(folder ${zelkor_list_python.folder})
    if(NOT view STREQUAL "${CMAKE_SOURCE_DIR}/src" AND NOT IS_SYMLINK ${view}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(zelkor_python_check PRIVATE ${view})
  target_link_libraries(zelkor_python_check PRIVATE pybind11::headers Python3::Module)
else()
  message(STATUS "pybind11 or Python's headers not found: the Python module's sources go unchecked")
endif()
