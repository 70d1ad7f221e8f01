# quorvil_add_plugin(<Name> <sources>... [CLASS <class>] [HEADER <header>] [NO_INSTALL])
#
# Builds the plugin library <Name>.dll from the author's sources. The class,
# C<Name> unless CLASS says otherwise, is a QuorvilPlugin declared in HEADER
# (by default the source named <class>.h). The library's entry points,
# DllRegisterServer and QvCreateObject, are written here, so the sources hold
# nothing but the class. Unless NO_INSTALL is given, `cmake --install` puts
# the library in lib/quorvil/Plugins under the install prefix, where a
# Quorvil installed under the same prefix finds it.
function(quorvil_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_INSTALL" "CLASS;HEADER" "")
  set(sources ${arg_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "quorvil_add_plugin(${name}): no sources given")
  endif()
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "quorvil_add_plugin(${name}): the name must be letters, digits and _")
  endif()
  set(class ${arg_CLASS})
  if(NOT class)
    set(class C${name})
  endif()
  set(header ${arg_HEADER})
  if(NOT header)
    foreach(src IN LISTS sources)
      get_filename_component(file ${src} NAME)
      if(file STREQUAL "${class}.h" OR file STREQUAL "${class}.hpp")
        set(header ${src})
      endif()
    endforeach()
  endif()
  if(NOT header)
    message(FATAL_ERROR "quorvil_add_plugin(${name}): no header declares ${class}; "
                        "name it ${class}.h or pass HEADER")
  endif()
  get_filename_component(header ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})

  set(entry ${CMAKE_CURRENT_BINARY_DIR}/${name}_entry.cpp)
  file(CONFIGURE OUTPUT ${entry} CONTENT
"// Written by quorvil_add_plugin(): the plugin library's entry points.
#include \"${header}\"

#include <plugins/QuorvilPlugin.h>

QUORVIL_PLUGIN(${name}, ${class})
" @ONLY)

  add_library(${name} MODULE ${sources} ${entry})
  target_link_libraries(${name} PRIVATE Quorvil::PluginSdk)
  # Only the entry points leave the library: two plugins can then use the
  # same class names without meeting. The program has libqvcomponent.so
  # loaded before any plugin; the run path finds it beside an installed
  # plugin folder, and the built file is ready to be copied anywhere.
  set_target_properties(${name} PROPERTIES
      PREFIX "" SUFFIX ".dll" AUTOMOC ON
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
      INSTALL_RPATH "$ORIGIN/.." BUILD_WITH_INSTALL_RPATH ON)
  if(NOT arg_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION ${Quorvil_PLUGIN_INSTALL_DIR})
  endif()
endfunction()
