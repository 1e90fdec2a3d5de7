include(GoogleTest)

find_program(DC_ENV_PROGRAM env REQUIRED)
set(DC_SANITIZER_DIR ${CMAKE_SOURCE_DIR}/tests/sanitizers)
set(DC_ASAN_OPTIONS "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=${DC_SANITIZER_DIR}/asan.supp")
# Environment every test runs with: the sanitizer options and their suppressions
# (libOpenNI is not ours and is not clean; its reports are suppressed by library name).
set(DC_TEST_ENVIRONMENT
  "ASAN_OPTIONS=${DC_ASAN_OPTIONS}"
  "LSAN_OPTIONS=suppressions=${DC_SANITIZER_DIR}/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${DC_SANITIZER_DIR}/ubsan.supp"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${DC_SANITIZER_DIR}/tsan.supp"
  "QT_QPA_PLATFORM_PLUGIN_PATH="
  # Qt's own event dispatcher: GLib's is not built for the thread sanitizer, and its eventfd
  # use is then reported as a race in whichever suite starts a QThread.
  "QT_NO_GLIB=1"
  "DC_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
)
# libOpenNI also deletes through the wrong type and frees memory from new. This ASan (GCC 12)
# has no suppression type for new-delete-type-mismatch or alloc-dealloc-mismatch, so those two
# checks are turned off only for the suites marked OPENNI (the ones that load libOpenNI).
# They also get the virtual sensor's private OpenNI registry and settings (virtualsensor/).
set(DC_OPENNI_TEST_ENVIRONMENT
  "ASAN_OPTIONS=${DC_ASAN_OPTIONS}:new_delete_type_mismatch=0:alloc_dealloc_mismatch=0"
  ${DC_VSENSOR_TEST_ENVIRONMENT}
)

# dc_add_test_suite(NAME name SOURCES ... LIBS ... [OPENNI] [ENVIRONMENT ...] [TIMEOUT s])
# One GoogleTest executable per folder of tests; each TEST is its own ctest entry.
# OPENNI: the suite loads libOpenNI (creates a context), see DC_OPENNI_TEST_ENVIRONMENT.
function(dc_add_test_suite)
  cmake_parse_arguments(S "OPENNI" "NAME;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  set(environment ${DC_TEST_ENVIRONMENT})
  if(S_OPENNI)
    list(FILTER environment EXCLUDE REGEX "^ASAN_OPTIONS=")
    list(PREPEND environment ${DC_OPENNI_TEST_ENVIRONMENT})
  endif()
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 120)
  endif()
  add_executable(${S_NAME} ${S_SOURCES})
  if(S_OPENNI AND DC_VSENSOR_TEST_DEPENDS)
    add_dependencies(${S_NAME} ${DC_VSENSOR_TEST_DEPENDS})
  endif()
  dc_warnings(${S_NAME})
  target_link_libraries(${S_NAME} PRIVATE ${S_LIBS} tbb_workers_at_exit GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${S_NAME} PRIVATE DC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" DC_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # The environment reaches each test through env(1) in front of its command (also during
  # discovery). Not the ENVIRONMENT property: gtest_discover_tests splits a list value, and
  # set_tests_properties would give the tests only the first entry.
  list(APPEND environment ${S_ENVIRONMENT})
  set(runner)
  if(DC_SANITIZE STREQUAL "address")
    set(runner ${DC_SANITIZER_DIR}/leakcheckercrashretry.sh)
  endif()
  set_property(TARGET ${S_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${DC_ENV_PROGRAM} ${environment} ${runner})
  gtest_discover_tests(${S_NAME}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${S_TIMEOUT})
endfunction()
