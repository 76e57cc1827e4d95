# sonavelle_add_test(NAME name SOURCES ... LIBS ... [GUI])
# Registers a GoogleTest binary with CTest. Every test case runs in a sandbox of
# its own (registry, XDG folders, temp folder) made by the launcher script, so no
# test touches the user's settings and parallel cases never share a hive by accident.
# The binaries' main (tests/common/TestMain.cpp) puts the sandbox back after each test,
# so a binary run whole behaves as its cases do one by one.
add_library(sonavelle_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/common/TestMain.cpp)
target_link_libraries(sonavelle_test_main PUBLIC GTest::gtest PRIVATE sonavelle_warnings)

# GoogleTest's and GoogleMock's headers cost more to parse than most test files do
# to compile: every test binary shares one precompiled header of them. It is made by a
# small program of its own, so it carries exactly the flags the test programs have.
add_executable(sonavelle_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/common/PchMain.cpp)
target_link_libraries(sonavelle_test_pch PRIVATE GTest::gtest GTest::gmock sonavelle_warnings Threads::Threads)
target_precompile_headers(sonavelle_test_pch PRIVATE
  <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory> <functional> <filesystem>)

function(sonavelle_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest sonavelle_test_main GTest::gmock sonavelle_warnings Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    SONAVELLE_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
    SONAVELLE_VERSION="${PROJECT_VERSION}"
    SONAVELLE_BUILD_DIR="${CMAKE_BINARY_DIR}")
  target_precompile_headers(${T_NAME} REUSE_FROM sonavelle_test_pch)
  if(T_GUI)
    set(launcher ${CMAKE_SOURCE_DIR}/scripts/run-test.sh --gui)
    set(label gui)
  else()
    set(launcher ${CMAKE_SOURCE_DIR}/scripts/run-test.sh)
    set(label unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${T_NAME}."
    PROPERTIES
      ENVIRONMENT "SONAVELLE_SANDBOX_ROOT=${CMAKE_BINARY_DIR}/test-sandbox;SONAVELLE_BUILD_DIR=${CMAKE_BINARY_DIR}"
      LABELS ${label}
      TIMEOUT ${T_TIMEOUT})
endfunction()
