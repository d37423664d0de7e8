# Builds zelkor_core.mex against GNU Octave's own mex.h, with the flags mkoctfile reports.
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

add_library(zelkor_core_mex MODULE ${ZELKOR_GATEWAY_SOURCES} ${CMAKE_SOURCE_DIR}/src/host/octave/interrupt.cpp)
target_include_directories(zelkor_core_mex SYSTEM PRIVATE "${OCTAVE_INCLUDE_DIR}" "${OCTAVE_INCLUDE_DIR}/..")
target_include_directories(zelkor_core_mex PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_directories(zelkor_core_mex PRIVATE "${OCTAVE_LIB_DIR}")
target_link_libraries(zelkor_core_mex PRIVATE zelkor_engine zelkor_platform ${OCTAVE_LIBS})
if(NOT APPLE)
  target_link_options(zelkor_core_mex PRIVATE -Wl,-Bsymbolic)
endif()
set_target_properties(zelkor_core_mex PROPERTIES
  OUTPUT_NAME zelkor_core PREFIX "" SUFFIX ".mex"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Octave shows a module's help from the .m file beside it.
add_custom_command(TARGET zelkor_core_mex POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/inst/zelkor_core.m ${CMAKE_BINARY_DIR}/zelkor_core.m)
