# What `cmake --install` lays out under its prefix:
#   bin/quorvil                          the program
#   lib/quorvil/libqvcomponent.so        the component service it shares with plugins
#   lib/quorvil/Plugins/Lumetta.dll      the plugins that ship with it
#   include/quorvil/, lib/cmake/Quorvil/ the plugin SDK
#   share/applications, share/icons/hicolor, share/metainfo   the desktop's menu entry
# Everything is found relative to bin/, so any prefix works.

set(QUORVIL_INSTALL_LIBDIR lib/quorvil)
set(QUORVIL_INSTALL_PLUGINDIR ${QUORVIL_INSTALL_LIBDIR}/Plugins)
set(QUORVIL_INSTALL_INCLUDEDIR include/quorvil)
set(QUORVIL_INSTALL_CMAKEDIR lib/cmake/Quorvil)
set(QUORVIL_INSTALL_DOCDIR share/doc/quorvil)

if(TARGET quorvil)
  set_target_properties(quorvil PROPERTIES INSTALL_RPATH "$ORIGIN/../${QUORVIL_INSTALL_LIBDIR}")
  target_compile_definitions(quorvil PRIVATE
      QUORVIL_PLUGINS_FROM_BIN="../${QUORVIL_INSTALL_PLUGINDIR}"
      QUORVIL_APP_ID="${QUORVIL_APP_ID}")
  install(TARGETS quorvil RUNTIME DESTINATION bin)
endif()

# The windows' library, which the program loads only when it shows windows.
if(TARGET quorvil_windows_library)
  target_compile_definitions(quorvil PRIVATE QUORVIL_WINDOWS_FROM_BIN="../${QUORVIL_INSTALL_LIBDIR}")
  target_compile_definitions(quorvil_windows_library PRIVATE QUORVIL_APP_ID="${QUORVIL_APP_ID}")
  set_target_properties(quorvil_windows_library PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS quorvil_windows_library LIBRARY DESTINATION ${QUORVIL_INSTALL_LIBDIR})
endif()

if(TARGET Lumetta)
  set_target_properties(Lumetta PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS Lumetta LIBRARY DESTINATION ${QUORVIL_INSTALL_PLUGINDIR})
endif()

if(NOT TARGET qvcomponent)
  return()
endif()

# The SDK: the component service, the contract and the author's base class.
add_library(quorvil_plugin_sdk INTERFACE)
add_library(Quorvil::PluginSdk ALIAS quorvil_plugin_sdk)
set_target_properties(quorvil_plugin_sdk PROPERTIES EXPORT_NAME PluginSdk)
target_link_libraries(quorvil_plugin_sdk INTERFACE qvcomponent Qt6::Core)
target_compile_features(quorvil_plugin_sdk INTERFACE cxx_std_17)
target_include_directories(quorvil_plugin_sdk INTERFACE
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/host> $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${QUORVIL_INSTALL_INCLUDEDIR}>)
# The base class has Q_OBJECT: moc runs on it in each plugin's own build.
target_sources(quorvil_plugin_sdk INTERFACE
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/host/plugins/QuorvilPlugin.h>
    $<INSTALL_INTERFACE:$<INSTALL_PREFIX>/${QUORVIL_INSTALL_INCLUDEDIR}/plugins/QuorvilPlugin.h>)

install(TARGETS qvcomponent EXPORT QuorvilTargets LIBRARY DESTINATION ${QUORVIL_INSTALL_LIBDIR})
install(TARGETS quorvil_plugin_sdk EXPORT QuorvilTargets)
install(FILES ${CMAKE_SOURCE_DIR}/host/plugins/PluginContract.h
              ${CMAKE_SOURCE_DIR}/host/plugins/QuorvilPlugin.h
        DESTINATION ${QUORVIL_INSTALL_INCLUDEDIR}/plugins)
install(FILES ${CMAKE_SOURCE_DIR}/platform/Component.h
        DESTINATION ${QUORVIL_INSTALL_INCLUDEDIR}/platform)
# The contract's chat-event ids.
install(FILES ${CMAKE_SOURCE_DIR}/host/protocol/ChatEvents.h
        DESTINATION ${QUORVIL_INSTALL_INCLUDEDIR}/protocol)
install(EXPORT QuorvilTargets NAMESPACE Quorvil:: DESTINATION ${QUORVIL_INSTALL_CMAKEDIR})

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuorvilConfig.cmake.in
    ${CMAKE_BINARY_DIR}/sdk/QuorvilConfig.cmake
    INSTALL_DESTINATION ${QUORVIL_INSTALL_CMAKEDIR}
    PATH_VARS QUORVIL_INSTALL_PLUGINDIR QUORVIL_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdk/QuorvilConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/sdk/QuorvilConfig.cmake
              ${CMAKE_BINARY_DIR}/sdk/QuorvilConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/QuorvilPluginHelpers.cmake
        DESTINATION ${QUORVIL_INSTALL_CMAKEDIR})

install(FILES ${CMAKE_SOURCE_DIR}/docs/plugins.md ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${QUORVIL_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${QUORVIL_INSTALL_DOCDIR}/examples)

# The systemd user unit of the service: ExecStart names the installed
# program, so the file is written at install time, with the prefix the
# install goes to (a Debian package's staging folder stands for /usr).
set(QUORVIL_UNIT_TEMPLATE ${CMAKE_SOURCE_DIR}/packaging/systemd/quorvil.service.in)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(prefix MATCHES \"/_CPack_Packages/.*/(usr.*)$\")
    set(prefix \"/\${CMAKE_MATCH_1}\")
  endif()
  set(QUORVIL_BIN_PATH \"\${prefix}/bin/quorvil\")
  set(QUORVIL_DOC_PATH \"\${prefix}/${QUORVIL_INSTALL_DOCDIR}\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/quorvil.service\")
  configure_file(\"${QUORVIL_UNIT_TEMPLATE}\" \"\${unit}\" @ONLY)
  message(STATUS \"Installing: \${unit}\")
")
