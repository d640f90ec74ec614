# Fails when a folder of the program includes a header of a layer above it,
# or when a layer below the pages includes QtGui, QtWidgets or QtWebKit by
# the module path (their libraries are not linked there, so the plain
# <QWidget> form does not compile at all).
#   cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.16)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers.cmake needs -DSOURCE_DIR=<source tree>")
endif()

set(layers base store tasks net repo bridge ui app)
# What each folder may include besides itself.
set(uses_base)
set(uses_store base)
set(uses_tasks base store)
set(uses_net base store tasks)
set(uses_repo base store)
set(uses_bridge base store tasks net repo)
set(uses_ui base store tasks net repo bridge)
set(uses_app base store tasks net repo bridge ui)
set(without_ui base store tasks net repo)

set(faults)
foreach(layer ${layers})
  file(GLOB files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    foreach(line ${includes})
      if(line MATCHES "include[ \t]*\"([a-z]+)/")
        set(used ${CMAKE_MATCH_1})
        if(used IN_LIST layers AND NOT used STREQUAL layer AND NOT used IN_LIST uses_${layer})
          list(APPEND faults "${shown}: ${layer} may not include ${used}/ (${line})")
        endif()
      elseif(layer IN_LIST without_ui AND line MATCHES "include[ \t]*<Qt(Gui|Widgets|WebKit|WebKitWidgets)/")
        list(APPEND faults "${shown}: ${layer} may not use Qt${CMAKE_MATCH_1} (${line})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Layer rule broken:\n  ${text}")
endif()
