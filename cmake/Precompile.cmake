# Precompiled headers (VANTOREL_PCH): most of the time a source of this tree
# takes to compile goes to the headers it includes (Qt's, GoogleTest's, the
# standard library's), the same for every source of a target. With this
# option each target of three sources or more compiles them once: the
# standard headers, Qt Core's when the target is of a Qt class layer
# (settings, queue, cli, ui, or their tests), Qt Widgets' when it also uses
# Qt Widgets, GoogleTest's when it is a test program. What a target may
# include is what it links, so the layers stay as they are. Included once
# every target is declared.

# vantorel_qt_level(<target> <out>): 2 when the target uses Qt Widgets, 1 Qt
# without Widgets, 0 no Qt, through the libraries it links.
function(vantorel_qt_level target out)
  get_property(known TARGET ${target} PROPERTY VANTOREL_QT_LEVEL SET)
  if(known)
    get_property(level TARGET ${target} PROPERTY VANTOREL_QT_LEVEL)
    set(${out} ${level} PARENT_SCOPE)
    return()
  endif()
  set(level 0)
  get_property(type TARGET ${target} PROPERTY TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_property(deps TARGET ${target} PROPERTY LINK_LIBRARIES)
  endif()
  get_property(interface_deps TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES)
  foreach(dep IN LISTS deps interface_deps)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
    set(dep_level 0)
    if(dep MATCHES "^Qt6?::Widgets$")
      set(dep_level 2)
    elseif(dep MATCHES "^Qt6?::")
      set(dep_level 1)
    elseif(TARGET ${dep} AND dep MATCHES "^vantorel_")
      vantorel_qt_level(${dep} dep_level)
    endif()
    if(dep_level GREATER level)
      set(level ${dep_level})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY VANTOREL_QT_LEVEL ${level})
  set(${out} ${level} PARENT_SCOPE)
endfunction()

function(vantorel_precompile_target target)
  get_property(type TARGET ${target} PROPERTY TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_property(sources TARGET ${target} PROPERTY SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS 3)
    return()
  endif()
  vantorel_qt_level(${target} level)
  # Qt's headers define slots, signals and emit as macros: only the Qt class
  # layers (and their tests) take them precompiled; the C-style media layers
  # that merely link Qt Core use those words as names.
  get_property(source_dir TARGET ${target} PROPERTY SOURCE_DIR)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${source_dir})
  if(NOT folder MATCHES "^(tests/)?(settings|queue|cli|ui)(/|$)")
    set(level 0)
  endif()
  set(headers <algorithm> <cstdint> <cstring> <functional> <map> <memory> <string> <vector>)
  if(level GREATER_EQUAL 1)
    list(APPEND headers <QList> <QObject> <QString> <QStringList>)
  endif()
  if(level GREATER_EQUAL 2)
    list(APPEND headers <QColor> <QMouseEvent> <QPainter> <QPixmap> <QWidget>)
  endif()
  get_property(deps TARGET ${target} PROPERTY LINK_LIBRARIES)
  if("GTest::gtest" IN_LIST deps)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

function(vantorel_precompile_folder dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    vantorel_precompile_target(${target})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vantorel_precompile_folder(${sub})
  endforeach()
endfunction()

if(VANTOREL_PCH)
  vantorel_precompile_folder(${PROJECT_SOURCE_DIR})
endif()
