include(GoogleTest)

set(DC_SANITIZER_DIR ${CMAKE_SOURCE_DIR}/tests/sanitizers)
# Environment every test runs with: the sanitizer options and their suppressions
# (libOpenNI is not ours and is not clean; its reports are suppressed by library name).
set(DC_TEST_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=${DC_SANITIZER_DIR}/asan.supp"
  "LSAN_OPTIONS=suppressions=${DC_SANITIZER_DIR}/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${DC_SANITIZER_DIR}/ubsan.supp"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${DC_SANITIZER_DIR}/tsan.supp"
  "QT_QPA_PLATFORM_PLUGIN_PATH="
  "DC_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
)

# dc_add_test_suite(NAME name SOURCES ... LIBS ... [ENVIRONMENT ...] [TIMEOUT s])
# One GoogleTest executable per folder of tests; each TEST is its own ctest entry.
function(dc_add_test_suite)
  cmake_parse_arguments(S "" "NAME;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 120)
  endif()
  add_executable(${S_NAME} ${S_SOURCES})
  dc_warnings(${S_NAME})
  target_link_libraries(${S_NAME} PRIVATE ${S_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${S_NAME} PRIVATE DC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" DC_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${S_NAME}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${S_TIMEOUT} ENVIRONMENT "${DC_TEST_ENVIRONMENT};${S_ENVIRONMENT}")
endfunction()
