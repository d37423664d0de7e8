# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the MEX files against GNU Octave's own mex.h, with the flags mkoctfile
# reports, and puts beside them every .m file of inst/: build/ is then all a
# user adds to the path.
find_program(MKOCTFILE mkoctfile)
if(NOT MKOCTFILE)
  message(FATAL_ERROR "mkoctfile not found: install octave-dev, or configure with -DZELKOR_BUILD_OCTAVE_MEX=OFF")
endif()

function(zelkor_mkoctfile_value var name)
  execute_process(COMMAND ${MKOCTFILE} -p ${name}
    OUTPUT_VARIABLE value ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

zelkor_mkoctfile_value(OCTAVE_INCLUDE_DIR OCTINCLUDEDIR)
zelkor_mkoctfile_value(OCTAVE_LIB_DIR OCTLIBDIR)
zelkor_mkoctfile_value(OCTAVE_LIBS OCTAVE_LIBS)
separate_arguments(OCTAVE_LIBS)

# <name>.mex in build/ from the sources after the name, linked with the engine.
function(zelkor_add_octave_mex target name)
  add_library(${target} MODULE ${ARGN} ${ZELKOR_MEX_SOURCES} ${CMAKE_SOURCE_DIR}/src/host/octave/interrupt.cpp)
  target_include_directories(${target} SYSTEM PRIVATE "${OCTAVE_INCLUDE_DIR}" "${OCTAVE_INCLUDE_DIR}/..")
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_directories(${target} PRIVATE "${OCTAVE_LIB_DIR}")
  target_link_libraries(${target} PRIVATE zelkor_toolbox_core zelkor_engine zelkor_platform Threads::Threads ${OCTAVE_LIBS})
  if(NOT APPLE)
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

zelkor_add_octave_mex(zelkor_core_mex zelkor_core ${ZELKOR_GATEWAY_SOURCES})
zelkor_add_octave_mex(zelkor_toolbox_mex zelkor_mex ${ZELKOR_TOOLBOX_SOURCES} ${ZELKOR_TOOLBOX_ENTRY})

# Octave shows a module's help from the .m file beside it; the toolbox
# functions, the demo and the build script come along.
file(GLOB ZELKOR_INST_FILES RELATIVE ${CMAKE_SOURCE_DIR}/inst CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/inst/*.m ${CMAKE_SOURCE_DIR}/inst/private/*.m)
set(ZELKOR_INST_COPIES)
foreach(file ${ZELKOR_INST_FILES})
  set(source ${CMAKE_SOURCE_DIR}/inst/${file})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${CMAKE_BINARY_DIR}/${file}
    DEPENDS ${source} VERBATIM)
  list(APPEND ZELKOR_INST_COPIES ${CMAKE_BINARY_DIR}/${file})
endforeach()
add_custom_target(zelkor_inst_files ALL DEPENDS ${ZELKOR_INST_COPIES})
