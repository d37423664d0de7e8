# SPDX-License-Identifier: GPL-3.0-or-later
# Reads src/modules.txt, the one list of what goes into the modules, and
# makes a static library zelkor_<layer> of every layer, linked with the
# layers it builds on. The layers that call the host are built here against
# the standalone host; cmake/OctaveMex.cmake builds them again for Octave.
#
# Each target sees only the headers of its own layer and of those below it:
# its include folder is a view of src/ holding links to just those folders,
# so that including a higher layer, or "mex.h" in a host-free layer, fails
# to compile.
#
# Including it reads the list; zelkor_add_layers() then makes the targets,
# after the compile options are set. For the other CMake files it sets
#   ZELKOR_LAYERS                the layers, bottom up
#   ZELKOR_<LAYER>_SOURCES       a layer's sources, absolute paths (ZELKOR_ENGINE_SOURCES, ...)
#   ZELKOR_CALLS_HOST            the layers compiled once per host
#   ZELKOR_MODULES               the modules (zelkor_core, zelkor_mex)
#   ZELKOR_LAYERS_<module>       the layers a module links
#   ZELKOR_ENTRY_<module>        the sources only that module compiles
#   ZELKOR_HOST_<HOST>_SOURCES   a host's own sources (ZELKOR_HOST_OCTAVE_SOURCES, ...)
#   ZELKOR_FLAGS                 the compile flags of every build

set(ZELKOR_MODULE_LIST ${CMAKE_SOURCE_DIR}/src/modules.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZELKOR_MODULE_LIST})

# Every "name = words" line becomes zelkor_list_<name>, a list of the words.
file(STRINGS ${ZELKOR_MODULE_LIST} zelkor_lines)
set(zelkor_names)
foreach(line IN LISTS zelkor_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z0-9_.]+)[ \t]*=(.*)$")
    message(FATAL_ERROR "${ZELKOR_MODULE_LIST}: not a \"name = words\" line: ${line}")
  endif()
  set(name ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" value)
  string(REGEX REPLACE "[ \t]+" ";" value "${value}")
  set(zelkor_list_${name} ${value})
  list(APPEND zelkor_names ${name})
endforeach()

set(ZELKOR_LAYERS)
set(ZELKOR_MODULES)
set(zelkor_hosts)
foreach(name IN LISTS zelkor_names)
  if(name MATCHES "^folders\\.(.+)$")
    list(APPEND ZELKOR_LAYERS ${CMAKE_MATCH_1})
  elseif(name MATCHES "^layers\\.(.+)$")
    list(APPEND ZELKOR_MODULES ${CMAKE_MATCH_1})
  elseif(name MATCHES "^host\\.(.+)$")
    list(APPEND zelkor_hosts ${CMAKE_MATCH_1})
  endif()
endforeach()
set(ZELKOR_CALLS_HOST ${zelkor_list_calls_host})
if(MSVC)
  set(ZELKOR_FLAGS ${zelkor_list_flags.msvc})
else()
  set(ZELKOR_FLAGS ${zelkor_list_flags})
endif()

# Sets var to every *.cpp directly in the folders given (relative to src/);
# a file added later is found when the build runs.
function(zelkor_folder_sources var)
  set(patterns)
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${folder})
      message(FATAL_ERROR "${ZELKOR_MODULE_LIST}: no folder src/${folder}")
    endif()
    list(APPEND patterns ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

set(zelkor_entries)
foreach(module ${ZELKOR_MODULES})
  set(ZELKOR_LAYERS_${module} ${zelkor_list_layers.${module}})
  set(ZELKOR_ENTRY_${module})
  foreach(file ${zelkor_list_entry.${module}})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/${file})
      message(FATAL_ERROR "${ZELKOR_MODULE_LIST}: no file src/${file}, the entry of ${module}")
    endif()
    list(APPEND ZELKOR_ENTRY_${module} ${CMAKE_SOURCE_DIR}/src/${file})
  endforeach()
  list(APPEND zelkor_entries ${ZELKOR_ENTRY_${module}})
endforeach()

foreach(layer ${ZELKOR_LAYERS})
  string(TOUPPER ${layer} upper)
  zelkor_folder_sources(sources ${zelkor_list_folders.${layer}})
  if(zelkor_entries)
    list(REMOVE_ITEM sources ${zelkor_entries})
  endif()
  if(NOT sources)
    message(FATAL_ERROR "${ZELKOR_MODULE_LIST}: the layer ${layer} has no sources")
  endif()
  set(ZELKOR_${upper}_SOURCES ${sources})
endforeach()
foreach(host ${zelkor_hosts})
  string(TOUPPER ${host} upper)
  zelkor_folder_sources(ZELKOR_HOST_${upper}_SOURCES ${zelkor_list_host.${host}})
endforeach()

# The layers named, with every layer they build on, directly or not.
function(zelkor_layers_below var)
  set(found)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending layer)
    if(NOT layer IN_LIST found)
      if(NOT layer IN_LIST ZELKOR_LAYERS)
        message(FATAL_ERROR "${ZELKOR_MODULE_LIST}: no layer ${layer}")
      endif()
      list(APPEND found ${layer})
      list(APPEND pending ${zelkor_list_uses.${layer}})
    endif()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# A module must link every layer its layers build on.
foreach(module ${ZELKOR_MODULES})
  zelkor_layers_below(needed ${ZELKOR_LAYERS_${module}})
  foreach(layer ${needed})
    if(NOT layer IN_LIST ZELKOR_LAYERS_${module})
      message(FATAL_ERROR "${ZELKOR_MODULE_LIST}: ${module} needs the layer ${layer}, which it does not list")
    endif()
  endforeach()
endforeach()
foreach(layer ${ZELKOR_CALLS_HOST})
  zelkor_layers_below(needed ${layer})
endforeach()

# zelkor_include_view(<var> <name> <layer>... [HOST]) sets <var> to a folder
# that shows, under their own names (engine/, toolbox/, ...), the folders of
# the layers given and of those below them, and with HOST the host's
# headers (host/). Where the file system has no symbolic links, <var> is
# src/ itself, and the layering goes unchecked.
set(ZELKOR_VIEW_ROOT ${CMAKE_BINARY_DIR}/include_views)
function(zelkor_include_view var name)
  set(layers ${ARGN})
  set(tops)
  if(HOST IN_LIST layers)
    list(REMOVE_ITEM layers HOST)
    list(APPEND tops host)
  endif()
  zelkor_layers_below(layers ${layers})
  foreach(layer ${layers})
    foreach(folder ${zelkor_list_folders.${layer}})
      string(REGEX REPLACE "/.*" "" top ${folder})
      list(APPEND tops ${top})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES tops)
  set(view ${ZELKOR_VIEW_ROOT}/${name})
  file(MAKE_DIRECTORY ${view})
  # Links left from an earlier configuration go: only the links, never
  # what they point to.
  file(GLOB present RELATIVE ${view} LIST_DIRECTORIES true ${view}/*)
  foreach(entry ${present})
    if(NOT entry IN_LIST tops AND IS_SYMLINK ${view}/${entry})
      file(REMOVE ${view}/${entry})
    endif()
  endforeach()
  foreach(top ${tops})
    if(NOT IS_SYMLINK ${view}/${top})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${top} ${view}/${top} RESULT failed SYMBOLIC)
      if(failed)
        if(NOT ZELKOR_VIEWS_UNCHECKED)
          message(STATUS "No symbolic links (${failed}): the layers' includes are not checked")
          set(ZELKOR_VIEWS_UNCHECKED ON CACHE INTERNAL "")
        endif()
        set(${var} ${CMAKE_SOURCE_DIR}/src PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${var} ${view} PARENT_SCOPE)
endfunction()

# The standalone host's mex.h alone, for the layers that call the host
# (its host.h is for tests and tools).
set(ZELKOR_STANDALONE_MEX_VIEW ${ZELKOR_VIEW_ROOT}/standalone_mex)
file(MAKE_DIRECTORY ${ZELKOR_STANDALONE_MEX_VIEW})
if(NOT IS_SYMLINK ${ZELKOR_STANDALONE_MEX_VIEW}/mex.h)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/host/standalone/mex.h ${ZELKOR_STANDALONE_MEX_VIEW}/mex.h
       COPY_ON_ERROR SYMBOLIC)
endif()

find_package(Threads REQUIRED)

# The targets, made where the compile options are set.
function(zelkor_add_layers)
  foreach(layer ${ZELKOR_LAYERS})
    string(TOUPPER ${layer} upper)
    add_library(zelkor_${layer} STATIC ${ZELKOR_${upper}_SOURCES})
    set(below)
    foreach(used ${zelkor_list_uses.${layer}})
      list(APPEND below zelkor_${used})
    endforeach()
    target_link_libraries(zelkor_${layer} PUBLIC ${below} Threads::Threads)
    # Public: whoever links a layer includes its headers, and they include
    # those of the layers below.
    if(layer IN_LIST ZELKOR_CALLS_HOST)
      zelkor_include_view(view ${layer} ${layer} HOST)
      target_include_directories(zelkor_${layer} PUBLIC ${view} ${ZELKOR_STANDALONE_MEX_VIEW})
    else()
      zelkor_include_view(view ${layer} ${layer})
      target_include_directories(zelkor_${layer} PUBLIC ${view})
    endif()
  endforeach()

  # The standalone host, as objects: it calls mexFunction, and the layers
  # call it back, so it cannot sit in an archive that the linker searches
  # once, before theirs.
  add_library(zelkor_host_standalone OBJECT ${ZELKOR_HOST_STANDALONE_SOURCES})
  zelkor_include_view(view host_standalone ${zelkor_list_uses.host} HOST)
  target_include_directories(zelkor_host_standalone PRIVATE ${view} ${ZELKOR_STANDALONE_MEX_VIEW})

  # Both modules' layers on the standalone host, for tests and benchmarks;
  # zelkor_mex's own mexFunction stays out (a program has one), its entry
  # is called in its place.
  add_library(zelkor_standalone INTERFACE)
  target_sources(zelkor_standalone INTERFACE $<TARGET_OBJECTS:zelkor_host_standalone>)
  target_include_directories(zelkor_standalone INTERFACE
    ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/host/standalone)
  set(zelkor_all_layers)
  foreach(module ${ZELKOR_MODULES})
    foreach(layer ${ZELKOR_LAYERS_${module}})
      list(APPEND zelkor_all_layers zelkor_${layer})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES zelkor_all_layers)
  target_link_libraries(zelkor_standalone INTERFACE ${zelkor_all_layers})
endfunction()
