# Precompiled headers for the test and benchmark programs.
#
# Each test is one source file, and about half of its compile time is Qt's
# and the standard library's headers. The programs of one group (same folder,
# same Qt modules and definitions) share one precompiled header, built once
# with the first program of the group: with GCC a test compiles in about 40 %
# less time, with clang in about a third less.
#
# Only headers from Qt and the standard library go in: they never change
# while the code does, so the header is built once per build tree. A program
# whose definitions or options differ from its group's first program (say one
# given a definition of its own later) is left to compile without it, as the
# compilers refuse a precompiled header made with other macro values.
#
#   quorvil_test_pch(<target> <group>)   register a program for <group>
#
# The headers are attached once the whole tree is configured, so whatever
# else a folder later adds to a program is seen first.

function(quorvil_test_pch target group)
  set_property(GLOBAL APPEND PROPERTY QUORVIL_TEST_PCH_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY QUORVIL_TEST_PCH_GROUP ${group})
endfunction()

# What must match between a program and its group's first one.
function(_quorvil_test_pch_key target out)
  set(key "")
  foreach(prop COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS PRECOMPILE_HEADERS
               CXX_VISIBILITY_PRESET POSITION_INDEPENDENT_CODE)
    get_target_property(value ${target} ${prop})
    string(APPEND key "${prop}=${value};")
  endforeach()
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

function(_quorvil_test_pch_attach)
  if(NOT QUORVIL_PCH)
    return()
  endif()
  set(QUORVIL_TEST_PCH_HEADERS
      <QTest> <QSignalSpy> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
      <QProcess> <QRegularExpression> <QStandardPaths> <QTcpServer> <QTcpSocket>
      <QTemporaryDir> <QTimer>
      <algorithm> <atomic> <chrono> <functional> <memory> <random> <thread> <vector>)
  # GCC, given a header it cannot use, says so and compiles without it: slower,
  # never wrong, so that note is not an error even where warnings are.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(QUORVIL_PCH_COMPILE_OPTIONS -Wno-error=invalid-pch)
  endif()
  # The benchmarks are programs of the same kind, in a folder of their own.
  if(EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt AND NOT bench IN_LIST QUORVIL_SKIP)
    get_property(bench_targets DIRECTORY ${CMAKE_SOURCE_DIR}/bench PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS bench_targets)
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(target MATCHES "^bench_" AND quorvil_testsupport IN_LIST libs)
        quorvil_test_pch(${target} bench)
      endif()
    endforeach()
  endif()
  get_property(targets GLOBAL PROPERTY QUORVIL_TEST_PCH_TARGETS)
  set(groups "")
  foreach(target IN LISTS targets)
    get_target_property(group ${target} QUORVIL_TEST_PCH_GROUP)
    _quorvil_test_pch_key(${target} key)
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(donor_${group} ${target})
      set(key_${group} "${key}")
      target_precompile_headers(${target} PRIVATE ${QUORVIL_TEST_PCH_HEADERS})
    elseif(key STREQUAL key_${group})
      target_precompile_headers(${target} REUSE_FROM ${donor_${group}})
    else()
      continue()
    endif()
    target_compile_options(${target} PRIVATE ${QUORVIL_PCH_COMPILE_OPTIONS})
    # moc's file of a test is all but empty (its output is included by the
    # test's own source): loading the header there would cost more than it.
    get_target_property(bindir ${target} BINARY_DIR)
    set_source_files_properties(${bindir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    # A source of the program compiled into a test (the icons, say) is
    # compiled as it is everywhere else; clang-tidy reads its command too.
    get_target_property(srcdir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(src IN LISTS sources)
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${srcdir})
      if(NOT path MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)/")
        set_source_files_properties(${src} TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()

option(QUORVIL_PCH "Precompile the Qt and standard headers of the tests" ON)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _quorvil_test_pch_attach)
