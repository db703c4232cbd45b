# pigmo_add_gtest(NAME [PLAIN_BUILD_ONLY FILTER] LIBS...): one GoogleTest
# executable from every .cpp in the calling folder, its tests registered one
# by one with CTest and labelled NAME. Tests matching FILTER (a
# --gtest_filter pattern) are left out of sanitizer builds: they check test
# code against test code, so one plain run says all they can.
function(pigmo_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PLAIN_BUILD_ONLY" "")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest_main GTest::gmock)
  set(filter "*")
  if((PIGMO_SANITIZE OR PIGMO_SANITIZE_THREADS) AND arg_PLAIN_BUILD_ONLY)
    set(filter "-${arg_PLAIN_BUILD_ONLY}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name}
                       TEST_FILTER ${filter}
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
