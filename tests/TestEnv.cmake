# sonavelle_add_test(NAME name SOURCES ... LIBS ... [GUI])
# Registers a GoogleTest binary with CTest as one test, "<name>.all". The launcher script
# gives the run a sandbox of its own (registry, XDG folders, temp folder), so no test
# touches the user's settings and parallel programs never share a hive; the binaries'
# main (tests/common/TestMain.cpp) puts the sandbox back after each case, so the cases
# of a program behave as they would one by one.
add_library(sonavelle_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/common/TestMain.cpp ${CMAKE_CURRENT_LIST_DIR}/common/Watchdog.cpp)
target_include_directories(sonavelle_test_main PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(sonavelle_test_main PUBLIC GTest::gtest PRIVATE sonavelle_warnings Threads::Threads ${CMAKE_DL_LIBS})

# GoogleTest's and GoogleMock's headers cost more to parse than most test files do
# to compile: every test binary shares one precompiled header of them. It is made by a
# small program of its own, so it carries exactly the flags the test programs have.
add_executable(sonavelle_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/common/PchMain.cpp)
target_link_libraries(sonavelle_test_pch PRIVATE GTest::gmock GTest::gtest sonavelle_warnings Threads::Threads)
# wx's flags define _FILE_OFFSET_BITS and (through -pthread) _REENTRANT, which the C library's
# headers read: every test program is compiled alike, or gcc would refuse the header for the wx ones.
target_compile_definitions(sonavelle_test_pch PRIVATE _FILE_OFFSET_BITS=64)
# The code under test is optimised in its libraries; the test files themselves compile a
# quarter faster at -O1 (gtest's macros give the optimiser a lot to chew on) and run as fast.
set(sonavelle_test_options -pthread)
# GCC 12 at -O1 takes a string built by "+" for an out-of-bounds copy (false positives).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND sonavelle_test_options -Wno-array-bounds -Wno-stringop-overflow)
endif()
# gtest's assertions end in an else, so `if (c) EXPECT_…` reads as ambiguous; case tables
# leave their trailing fields at their defaults on purpose.
list(APPEND sonavelle_test_options -Wno-dangling-else -Wno-missing-field-initializers)
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
  list(APPEND sonavelle_test_options -O1)
endif()
target_compile_options(sonavelle_test_pch PRIVATE ${sonavelle_test_options})
target_precompile_headers(sonavelle_test_pch PRIVATE
  <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory> <functional> <filesystem>)

option(SONAVELLE_UNITY_TESTS "Compile the files of each test program in batches" ON)

function(sonavelle_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} sonavelle_test_main GTest::gmock GTest::gtest sonavelle_warnings Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    SONAVELLE_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
    SONAVELLE_VERSION="${PROJECT_VERSION}"
    SONAVELLE_BUILD_DIR="${CMAKE_BINARY_DIR}"
    _FILE_OFFSET_BITS=64)
  target_compile_options(${T_NAME} PRIVATE ${sonavelle_test_options})
  target_precompile_headers(${T_NAME} REUSE_FROM sonavelle_test_pch)
  # The test files of a program share most of their headers: compiled in batches they
  # are parsed once per batch.
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ${SONAVELLE_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
  if(T_GUI)
    set(launcher ${CMAKE_SOURCE_DIR}/scripts/run-test.sh --gui)
    set(label gui)
  else()
    set(launcher ${CMAKE_SOURCE_DIR}/scripts/run-test.sh)
    set(label unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 1500)
  endif()
  # One CTest test per program: each case in a process (and an X server) of its own cost
  # more than most cases do, and TestMain already gives every case a fresh sandbox.
  add_test(NAME ${T_NAME}.all COMMAND ${launcher} $<TARGET_FILE:${T_NAME}>)
  # The program's watchdog (tests/common/Watchdog.cpp) ends a hang two minutes before CTest
  # would, with the stacks of its threads printed.
  math(EXPR program_seconds "${T_TIMEOUT} - 120")
  set_tests_properties(${T_NAME}.all PROPERTIES
    ENVIRONMENT "SONAVELLE_SANDBOX_ROOT=${CMAKE_BINARY_DIR}/test-sandbox;SONAVELLE_BUILD_DIR=${CMAKE_BINARY_DIR};SONAVELLE_TEST_PROGRAM_SECONDS=${program_seconds}"
    LABELS ${label}
    TIMEOUT ${T_TIMEOUT})
endfunction()
