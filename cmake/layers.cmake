# Holds the plug-in's layers to VEK_LAYERS (top CMakeLists.txt): each layer's
# links now, at configure time; its includes, and the symbols its library
# uses, at build time.
set(vek_layer_list "")
set(vek_layer_sources "")
set(vek_layer_archives "")
set(vek_layer_targets "")
foreach(layer IN LISTS VEK_LAYERS)
  list(FIND VEK_LAYERS ${layer} index)
  if(TARGET vek_${layer})
    list(APPEND vek_layer_archives -DVEK_ARCHIVE_${layer}=$<TARGET_FILE:vek_${layer}>)
    list(APPEND vek_layer_targets vek_${layer})
    get_target_property(links vek_${layer} LINK_LIBRARIES)
    foreach(dep IN LISTS links)
      string(REGEX REPLACE "^vek_" "" dep_layer "${dep}")
      list(FIND VEK_LAYERS "${dep_layer}" dep_index)
      if(dep_index GREATER_EQUAL index)
        list(JOIN VEK_LAYERS " < " order)
        message(FATAL_ERROR "vek_${layer} links ${dep}: layer ${layer} may use only the layers "
          "below it (VEK_LAYERS: ${order})")
      endif()
    endforeach()
  endif()
  get_property(files GLOBAL PROPERTY VEK_LAYER_FILES_${layer})
  string(APPEND vek_layer_list "set(VEK_LAYER_FILES_${layer} \"${files}\")\n")
  list(TRANSFORM files PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE abs_files)
  list(APPEND vek_layer_sources ${abs_files})
endforeach()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/layers.cmake CONTENT
"# Made by cmake/layers.cmake: the plug-in's layers and their files.
set(VEK_LAYERS \"${VEK_LAYERS}\")
set(VEK_LAYER_ALWAYS host)
${vek_layer_list}" @ONLY)

add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/layers.checked
  COMMAND ${CMAKE_COMMAND} -DVEK_LAYER_LIST=${PROJECT_BINARY_DIR}/layers.cmake
    -DVEK_SOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/layers.checked
  DEPENDS ${vek_layer_sources} ${PROJECT_BINARY_DIR}/layers.cmake
    ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking the includes of the plug-in's layers"
  VERBATIM)
add_custom_target(vek_check_layers ALL DEPENDS ${PROJECT_BINARY_DIR}/layers.checked)

find_program(VEK_CXXFILT c++filt)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/layer_links.checked
  COMMAND ${CMAKE_COMMAND} -DVEK_LAYER_LIST=${PROJECT_BINARY_DIR}/layers.cmake
    -DVEK_NM=${CMAKE_NM} -DVEK_CXXFILT=${VEK_CXXFILT} ${vek_layer_archives}
    -P ${PROJECT_SOURCE_DIR}/cmake/check_layer_links.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/layer_links.checked
  DEPENDS ${vek_layer_targets} ${PROJECT_BINARY_DIR}/layers.cmake
    ${PROJECT_SOURCE_DIR}/cmake/check_layer_links.cmake
  COMMENT "Checking the calls between the plug-in's layers"
  VERBATIM)
add_custom_target(vek_check_layer_links ALL DEPENDS ${PROJECT_BINARY_DIR}/layer_links.checked)
