# Precompiled headers for the test programs. Every test parses GoogleTest and the standard
# library, the service's tests the HTTP and JSON libraries too, and the window's tests Qt; each
# kind of test reuses one header compiled once instead of parsing them again. A header is reused
# only with the same flags and definitions, so each kind has a host of its own that links what
# its tests link, and -Winvalid-pch says so if a test ever stops matching its host. Qt Test
# defines the build folder of each test's directory, so the window's host lives beside the
# window tests (tests/app), and a window test elsewhere parses its headers itself.

set(zorlith_common_test_headers
  <gtest/gtest.h> <algorithm> <chrono> <cstdint> <filesystem> <fstream> <functional> <map>
  <memory> <optional> <set> <sstream> <string> <string_view> <thread> <vector>)

# zorlith_test_headers_host(NAME LINK target… HEADERS header…)
function(zorlith_test_headers_host name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK;HEADERS")
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/tests/support/test_headers_host.cpp)
  target_link_libraries(${name} PRIVATE zorlith_test_support GTest::gtest ${arg_LINK})
  target_precompile_headers(${name} PRIVATE ${zorlith_common_test_headers} ${arg_HEADERS})
endfunction()

zorlith_test_headers_host(zorlith_test_headers)
zorlith_test_headers_host(zorlith_test_headers_http
  LINK PkgConfig::HTTPLIB nlohmann_json::nlohmann_json HEADERS <httplib.h> <nlohmann/json.hpp>)

# zorlith_links_to(TARGET DEPENDENCY OUT): whether TARGET's flags come in part from DEPENDENCY,
# i.e. whether it reaches it through its links and their usage requirements' links.
function(zorlith_links_to target dependency out)
  set(reached ${target})
  set(index 0)
  list(LENGTH reached count)
  while(index LESS count)
    list(GET reached ${index} current)
    math(EXPR index "${index} + 1")
    if(current STREQUAL dependency)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${current})
      continue()
    endif()
    if(current STREQUAL target)
      get_target_property(links ${current} LINK_LIBRARIES)
    else()
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      # A private dependency of a static library only links; it adds no flags.
      if(link AND NOT link MATCHES "^\\$<LINK_ONLY:" AND NOT link IN_LIST reached)
        list(APPEND reached ${link})
      endif()
    endforeach()
    list(LENGTH reached count)
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# zorlith_reuse_test_headers(): every test program reuses the headers of its kind.
function(zorlith_reuse_test_headers)
  get_property(programs GLOBAL PROPERTY ZORLITH_TEST_PROGRAMS)
  foreach(program IN LISTS programs)
    set(host zorlith_test_headers)
    zorlith_links_to(${program} PkgConfig::HTTPLIB uses_http)
    if(uses_http)
      set(host zorlith_test_headers_http)
    endif()
    if(TARGET app_test_main)
      zorlith_links_to(${program} app_test_main uses_window)
      if(uses_window)
        set(host zorlith_test_headers_window)
        get_target_property(program_folder ${program} BINARY_DIR)
        get_target_property(host_folder ${host} BINARY_DIR)
        if(NOT program_folder STREQUAL host_folder)
          continue()
        endif()
      endif()
    endif()
    target_precompile_headers(${program} REUSE_FROM ${host})
    target_compile_options(${program} PRIVATE -Winvalid-pch)
  endforeach()
endfunction()
