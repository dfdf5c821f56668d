# Fails when a file of the plug-in includes a header of a layer above its own.
#   cmake -DVEK_LAYER_LIST=FILE -DVEK_SOURCE_DIR=DIR -P check_layers.cmake
# FILE sets VEK_LAYERS (lowest first), VEK_LAYER_ALWAYS (folders any layer
# may include) and VEK_LAYER_FILES_<layer> (the layer's files, from DIR). A
# file of the layers' folders that no layer lists fails too: it would escape
# the check.
cmake_minimum_required(VERSION 3.25)
include(${VEK_LAYER_LIST})
get_filename_component(VEK_SOURCE_DIR ${VEK_SOURCE_DIR} ABSOLUTE)

set(folders "")
foreach(layer IN LISTS VEK_LAYERS)
  list(FIND VEK_LAYERS ${layer} index)
  foreach(f IN LISTS VEK_LAYER_FILES_${layer})
    set(layer_of_${f} ${layer})
    set(index_of_${f} ${index})
    string(REGEX REPLACE "/.*" "" folder ${f})
    list(APPEND folders ${folder})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES folders)

set(faults "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE present RELATIVE ${VEK_SOURCE_DIR}
    ${VEK_SOURCE_DIR}/${folder}/*.cpp ${VEK_SOURCE_DIR}/${folder}/*.h)
  foreach(f IN LISTS present)
    if(NOT DEFINED layer_of_${f})
      list(APPEND faults "${f} is in no layer: list it in its folder's CMakeLists.txt")
    endif()
  endforeach()
endforeach()

foreach(layer IN LISTS VEK_LAYERS)
  list(FIND VEK_LAYERS ${layer} index)
  # What the layer may include, itself and the nearest layers first.
  list(SUBLIST VEK_LAYERS 0 ${index} allowed)
  list(REVERSE allowed)
  list(TRANSFORM VEK_LAYER_ALWAYS APPEND / OUTPUT_VARIABLE always)
  list(PREPEND allowed ${layer})
  list(APPEND allowed ${always})
  list(POP_BACK allowed last)
  list(JOIN allowed ", " allowed)
  set(allowed "${allowed} and ${last}")
  foreach(f IN LISTS VEK_LAYER_FILES_${layer})
    file(STRINGS ${VEK_SOURCE_DIR}/${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
      set(header ${CMAKE_MATCH_1})
      string(REGEX REPLACE "/.*" "" folder ${header})
      if(folder IN_LIST VEK_LAYER_ALWAYS)
        continue()
      endif()
      set(rule "layer ${layer} may include only ${allowed}")
      if(NOT DEFINED layer_of_${header})
        list(APPEND faults "${f} includes \"${header}\", which is in no layer: ${rule}")
      elseif(index_of_${header} GREATER index)
        list(APPEND faults
          "${f} includes \"${header}\" of layer ${layer_of_${header}}, above its own: ${rule}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  list(JOIN VEK_LAYERS " < " order)
  message(FATAL_ERROR "Layer check failed (layers: ${order}):\n  ${text}")
endif()
