# One static library per source folder (src/<lib>/<sub>), named <lib>_<sub>.
# Sources are globbed so a new file needs no edit here. A file ending in
# _win32.cpp is built only for Windows, one ending in _posix.cpp only natively:
# that is how a platform backend is picked, without #if in the code. The editor's
# window backends are named the same way, window_<backend>.cpp (window_headless.cpp
# everywhere, window_win32.cpp for Windows); windowsystem_<platform>.cpp picks the one
# that a platform's editor opens.
function(kes_platform_filter out)
  set(kept)
  foreach(f ${ARGN})
    get_filename_component(base ${f} NAME)
    if(KES_WINDOWS AND base MATCHES "_posix\\.cpp$")
      continue()
    endif()
    if(NOT KES_WINDOWS AND base MATCHES "_win32\\.cpp$")
      continue()
    endif()
    list(APPEND kept ${f})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(kes_module name dir)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
  if(NOT srcs AND NOT headers)
    message(FATAL_ERROR "kes_module(${name}): no sources in src/${dir}")
  endif()
  kes_platform_filter(srcs ${srcs})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# Under Wine no debugger reads a test's debug information, and with it every statically linked
# test executable is some 20 MB, slow to compile and link. The code is the same without it.
function(kes_no_test_debug_info target)
  if(KES_WINDOWS)
    target_compile_options(${target} PRIVATE -g0)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -Wl,--strip-debug)
    endif()
  endif()
endfunction()

# The test framework's header and the standard headers most tests include, parsed once per
# configuration: kes_test_pch only holds the precompiled header that every test executable
# reuses. GCC takes a precompiled header only where it was compiled with the same options
# (-fPIE included), hence an executable of its own, with the tests' options. A build through
# a compiler cache goes without: ccache does not cache what is compiled with a precompiled
# header.
function(kes_test_pch)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    return()
  endif()
  set(src ${CMAKE_CURRENT_BINARY_DIR}/kes_test_pch.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "")
  endif()
  add_executable(kes_test_pch EXCLUDE_FROM_ALL ${src})
  target_link_libraries(kes_test_pch PRIVATE GTest::gtest_main)
  kes_no_test_debug_info(kes_test_pch)
  target_precompile_headers(kes_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <cmath> <cstdint> <cstring> <memory> <string> <vector>)
endfunction()

# One test executable per test folder (tests/<lib>/<sub>), registered as one CTest test.
# In the Windows build CTest starts it through Wine; a test that opens windows (DISPLAY)
# gets a virtual X server of its own there.
function(kes_test name dir)
  cmake_parse_arguments(T "DISPLAY" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "kes_test(${name}): no sources in tests/${dir}")
  endif()
  # A folder of tests for the other platform only makes no test here.
  kes_platform_filter(srcs ${srcs})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest_main)
  kes_no_test_debug_info(${name})
  if(TARGET kes_test_pch)
    target_precompile_headers(${name} REUSE_FROM kes_test_pch)
  endif()
  if(KES_WINDOWS AND T_DISPLAY)
    # A Wine prefix of its own too: Wine's desktop belongs to the X server of the process
    # that started the prefix's server, so tests run in parallel must not share one.
    add_test(NAME ${name} COMMAND env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-${name}
      xvfb-run -a ${PROJECT_SOURCE_DIR}/tools/wine-run $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(env "KES_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(KES_SANITIZE MATCHES "thread")
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${env}"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endfunction()
