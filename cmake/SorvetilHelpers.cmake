# How a test program's own sources compile: with the shared precompiled header of the test
# framework when the build makes one, and unoptimised then, whatever level the code under test
# has (an optimising GCC reports -Warray-bounds inside the precompiled standard headers, which
# it leaves out as system headers otherwise); without it, in an optimised build at -O1 (about a
# quarter faster to compile than -O2; the code under test keeps the build's level).
if(SORVETIL_TEST_PCH)
  set(SORVETIL_TEST_PROGRAM_FLAGS -O0)
else()
  set(SORVETIL_TEST_PROGRAM_FLAGS $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endif()
function(sorvetil_test_program target)
  if(TARGET sorvetil_test_pch)
    target_precompile_headers(${target} REUSE_FROM sorvetil_test_pch)
  endif()
  target_compile_options(${target} PRIVATE ${SORVETIL_TEST_PROGRAM_FLAGS})
endfunction()

# sorvetil_library(NAME [SHARED] SOURCES ... [DEPS ...] [TESTS ...] [TEST_DEPS ...] [TEST_LABELS ...])
#
# One static library per source folder (SHARED: a shared one, for state that every module of a
# process must see once). Its unit tests (the *_unittest.cc files beside the
# sources) become one test binary, NAME_unittests, which CTest runs a suite at a time.
function(sorvetil_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;DEPS;TESTS;TEST_DEPS;TEST_LABELS" ${ARGN})
  if(NOT A_SOURCES)
    set(A_SOURCES ${PROJECT_SOURCE_DIR}/cmake/empty.cc)
  endif()
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  if(A_TESTS AND SORVETIL_BUILD_TESTS AND NOT SORVETIL_FUZZ)
    add_executable(${name}_unittests ${A_TESTS})
    target_link_libraries(${name}_unittests PRIVATE ${name} ${A_TEST_DEPS} GTest::gmock GTest::gtest_main)
    sorvetil_test_program(${name}_unittests)
    set(labels unit ${A_TEST_LABELS})
    sorvetil_discover_tests(${name}_unittests LABELS ${labels} TIMEOUT 120)
  endif()
endfunction()

# sorvetil_discover_tests(TARGET LABELS ... TIMEOUT seconds)
#
# The CTest tests of a unit test program: one per gtest suite, which runs the suite's cases in
# one process, as the program runs when started by hand. A unit case takes a few milliseconds;
# a process of its own for each (loading the program and its libraries, and CTest's own work
# for a test) cost about a tenth of a second of CPU, most of a unit run's time, and a sanitized
# process more. TIMEOUT is per case.
function(sorvetil_discover_tests target)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS" ${ARGN})
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TEST_LABELS [==[${A_LABELS}]==])
set(TEST_TIMEOUT_PER_CASE ${A_TIMEOUT})
set(TESTS_FILE [==[${tests_file}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/SorvetilSuiteTests.cmake]==])
include([==[${tests_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# sorvetil_case_tests(TARGET LABELS ... TIMEOUT seconds)
#
# The CTest tests of an integration or benchmark gtest program: one per case, each in a process
# of its own, listed as CTest starts. The listing may take a minute: one that outlasts its time
# (5 s unless given) stops the whole run, and a loaded machine can make it.
function(sorvetil_case_tests target)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS" ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT})
  # The sanitizer builds run the unit tests and the whole loop: a program whose tests run in
  # neither stays out of their default build.
  if(SORVETIL_SANITIZE AND NOT "unit" IN_LIST A_LABELS AND NOT "sanitized" IN_LIST A_LABELS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# sorvetil_folder_library(NAME [SHARED] [DEPS ...] [TEST_DEPS ...] [TEST_LABELS ...])
#
# The same for a folder whose every .cc file belongs to one library: the *_unittest.cc files
# are its tests, *_fuzzer.cc files are left to the fuzz build.
function(sorvetil_folder_library name)
  cmake_parse_arguments(A "SHARED" "" "DEPS;TEST_DEPS;TEST_LABELS;EXTRA_SOURCES" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_unittest.cc)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzzer.cc)
  set(sources ${all_sources})
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(fuzzers)
    list(REMOVE_ITEM sources ${fuzzers})
  endif()
  set(shared)
  if(A_SHARED)
    set(shared SHARED)
  endif()
  sorvetil_library(${name} ${shared}
    SOURCES ${sources} ${A_EXTRA_SOURCES}
    DEPS ${A_DEPS}
    TESTS ${tests}
    TEST_DEPS ${A_TEST_DEPS}
    TEST_LABELS ${A_TEST_LABELS})
  if(SORVETIL_BUILD_FUZZERS)
    foreach(fuzzer ${fuzzers})
      get_filename_component(fuzzer_name ${fuzzer} NAME_WE)
      sorvetil_fuzzer(${fuzzer_name} ${fuzzer} ${name})
    endforeach()
  endif()
endfunction()

# A libFuzzer target; CTest runs it for SORVETIL_FUZZ_SECONDS on a corpus in the build tree,
# started from the seed files in NAME_seeds beside the source when that folder exists (libFuzzer
# writes new inputs only to the first folder, so the seeds stay as checked in).
function(sorvetil_fuzzer name source)
  add_executable(${name} ${source})
  # The fuzz build makes only the fuzz targets and what they link (target `fuzzers`).
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  target_link_libraries(${name} PRIVATE ${ARGN})
  if(SORVETIL_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    # In the address-sanitizer build of the tests the sanitizer's runtime is a shared library,
    # which must be the first one a program names; the driver's -fsanitize=fuzzer would name
    # the C++ library before it. The fuzzer's library is linked whole after the runtime instead.
    target_link_options(${name} PRIVATE LINKER:--whole-archive
      ${sanitizer_runtime_dir}/libclang_rt.fuzzer-x86_64.a LINKER:--no-whole-archive)
  endif()
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(seeds)
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${name}_seeds)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${name}_seeds)
  endif()
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${SORVETIL_FUZZ_SECONDS} -rss_limit_mb=2048 ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
