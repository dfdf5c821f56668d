# Fails when a layer's library uses a symbol that only a library of a layer
# above it defines: a call the wrong way. The link alone cannot be trusted
# with this, since it resolves such a call whenever the upper object is
# already in, and a plug-in leaves what it cannot resolve to the host.
#   cmake -DVEK_LAYER_LIST=FILE -DVEK_NM=nm [-DVEK_CXXFILT=c++filt]
#         -DVEK_ARCHIVE_<layer>=lib... -P check_layer_links.cmake
cmake_minimum_required(VERSION 3.25)
include(${VEK_LAYER_LIST})

set(libraries "")
foreach(layer IN LISTS VEK_LAYERS)
  if(NOT DEFINED VEK_ARCHIVE_${layer})
    continue()
  endif()
  list(APPEND libraries ${layer})
  execute_process(COMMAND ${VEK_NM} -A -g ${VEK_ARCHIVE_${layer}}
    OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${VEK_NM} could not read ${VEK_ARCHIVE_${layer}}")
  endif()
  string(REPLACE "\n" ";" lines_${layer} "${out}")
  list(FIND VEK_LAYERS ${layer} index)
  # Strong definitions only: inline and template code is defined wherever used.
  foreach(line IN LISTS lines_${layer})
    if(line MATCHES ":[0-9a-f]+ [TDBR] ([^ ]+)$")
      set(symbol ${CMAKE_MATCH_1})
      if(NOT DEFINED layer_of_${symbol})
        set(layer_of_${symbol} ${layer})
        set(index_of_${symbol} ${index})
      endif()
    endif()
  endforeach()
endforeach()

set(faults "")
foreach(layer IN LISTS libraries)
  list(FIND VEK_LAYERS ${layer} index)
  foreach(line IN LISTS lines_${layer})
    if(line MATCHES "^[^:]*:([^:]+): +U ([^ ]+)$")
      set(object ${CMAKE_MATCH_1})
      set(symbol ${CMAKE_MATCH_2})
      if(DEFINED index_of_${symbol} AND index_of_${symbol} GREATER index)
        set(owner ${layer_of_${symbol}})
        if(VEK_CXXFILT)
          execute_process(COMMAND ${VEK_CXXFILT} ${symbol} OUTPUT_VARIABLE symbol
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        endif()
        list(APPEND faults
          "vek_${layer} (${object}) uses ${symbol} of vek_${owner}: layer ${layer} may call only the layers below it")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  list(JOIN VEK_LAYERS " < " order)
  message(FATAL_ERROR "Layer link check failed (layers: ${order}):\n  ${text}")
endif()
