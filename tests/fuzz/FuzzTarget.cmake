option(DC_FUZZ "Build libFuzzer binaries of the fuzz targets (clang only; target: fuzz)" OFF)
add_custom_target(fuzz)
set(DC_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)

# dc_add_fuzz_target(NAME name SOURCES ... LIBS ... CORPUS dir [MAX_LEN bytes]): SOURCES define LLVMFuzzerTestOneInput.
# MAX_LEN: the longest input libFuzzer makes (otherwise the largest seed's length).
# Always: NAME_replay, a ctest that feeds the corpus and deterministic mutations of it through it; with DC_FUZZ and clang also NAME, a libFuzzer binary (LIBS get coverage) and fuzz/run-NAME.sh.
function(dc_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME}_replay ${F_SOURCES} ${DC_FUZZ_REPLAY_MAIN})
  dc_warnings(${F_NAME}_replay)
  target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
  add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME}_replay ${F_CORPUS})
  set_tests_properties(${F_NAME}_replay PROPERTIES TIMEOUT 300 ENVIRONMENT "${DC_TEST_ENVIRONMENT}")

  if(DC_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    foreach(lib ${F_LIBS})
      if(TARGET ${lib})
        get_target_property(imported ${lib} IMPORTED)
        get_target_property(done ${lib} DC_FUZZ_INSTRUMENTED)
        if(NOT imported AND NOT done)
          target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link ${sanitizers})
          set_target_properties(${lib} PROPERTIES DC_FUZZ_INSTRUMENTED ON)
        endif()
      endif()
    endforeach()
    target_compile_options(${F_NAME}_replay PRIVATE ${sanitizers})
    target_link_options(${F_NAME}_replay PRIVATE -fsanitize=address,undefined)

    add_executable(${F_NAME} EXCLUDE_FROM_ALL ${F_SOURCES})
    dc_warnings(${F_NAME})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer ${sanitizers})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz ${F_NAME})
    set(max_len "")
    if(F_MAX_LEN)
      set(max_len "-max_len=${F_MAX_LEN} ")
    endif()
    # New inputs go to a scratch folder; the seed corpus in the tree is only read.
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/run-${F_NAME}.sh
      CONTENT "#!/bin/sh\n# Runs ${F_NAME} on its corpus; extra arguments go to libFuzzer.\nmkdir -p ${CMAKE_BINARY_DIR}/fuzz/found-${F_NAME}\nexec $<TARGET_FILE:${F_NAME}> -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/crash-${F_NAME}- ${max_len}\"$@\" ${CMAKE_BINARY_DIR}/fuzz/found-${F_NAME} ${F_CORPUS}\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endfunction()
