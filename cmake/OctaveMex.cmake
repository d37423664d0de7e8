# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the modules of src/modules.txt against GNU Octave's own mex.h, and
# puts beside them every .m file of inst/: build/ is then all a user adds to
# the path.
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

# The layers that call the host, compiled again against Octave's mex.h,
# each with the view of its own layer (cmake/Layers.cmake), and Octave's
# own host layer.
function(zelkor_octave_objects target)
  add_library(${target} OBJECT ${ARGN})
  target_include_directories(${target} SYSTEM PRIVATE "${OCTAVE_INCLUDE_DIR}" "${OCTAVE_INCLUDE_DIR}/..")
endfunction()
foreach(layer ${ZELKOR_CALLS_HOST})
  string(TOUPPER ${layer} upper)
  zelkor_octave_objects(zelkor_octave_${layer} ${ZELKOR_${upper}_SOURCES})
  zelkor_include_view(view ${layer} ${layer} HOST)
  target_include_directories(zelkor_octave_${layer} PRIVATE ${view})
endforeach()
zelkor_octave_objects(zelkor_octave_host ${ZELKOR_HOST_OCTAVE_SOURCES})
zelkor_include_view(view host_octave ${zelkor_list_uses.host} HOST)
target_include_directories(zelkor_octave_host PRIVATE ${view})

# <module>.mex in build/, target <module>_mex: its entry, its layers that
# call the host as Octave's objects, and the host-free ones as libraries.
foreach(module ${ZELKOR_MODULES})
  set(target ${module}_mex)
  set(objects $<TARGET_OBJECTS:zelkor_octave_host>)
  set(libraries)
  foreach(layer ${ZELKOR_LAYERS_${module}})
    if(layer IN_LIST ZELKOR_CALLS_HOST)
      list(APPEND objects $<TARGET_OBJECTS:zelkor_octave_${layer}>)
    else()
      list(APPEND libraries zelkor_${layer})
    endif()
  endforeach()
  add_library(${target} MODULE ${ZELKOR_ENTRY_${module}} ${objects})
  zelkor_include_view(view ${module} ${ZELKOR_LAYERS_${module}} HOST)
  target_include_directories(${target} PRIVATE ${view})
  target_include_directories(${target} SYSTEM PRIVATE "${OCTAVE_INCLUDE_DIR}" "${OCTAVE_INCLUDE_DIR}/..")
  target_link_directories(${target} PRIVATE "${OCTAVE_LIB_DIR}")
  target_link_libraries(${target} PRIVATE ${libraries} Threads::Threads ${OCTAVE_LIBS})
  if(NOT APPLE)
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${module} PREFIX "" SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()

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
