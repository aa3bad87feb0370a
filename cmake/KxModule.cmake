# kx_module(<folder> [NO_UNITY] [DEPS <targets>...])
# Builds the static library kx_<folder> from every .cpp below the folder (tests/ and sub-folders that
# are libraries of their own, having a CMakeLists.txt, excepted) and,
# when <folder>/tests holds .cpp files, the test program kx_<folder>_tests registered with ctest.
# New files are picked up without editing any CMakeLists (CONFIGURE_DEPENDS).
set(KX_ALL_LIBS "" CACHE INTERNAL "")

# Unity build of one target (KX_UNITY): its sources compiled KX_UNITY_BATCH at a time. A source that cannot
# share a batch (its file-local names clash with another's) is named in kx_unity_exclude.
function(kx_unity target)
  if(KX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KX_UNITY_BATCH})
  endif()
endfunction()
function(kx_unity_exclude)
  set_property(SOURCE ${ARGN} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# libFuzzer's coverage in a library's objects, in the fuzz tree (KX_FUZZ).
function(kx_coverage target)
  if(KX_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# The compile options of a test program (KX_TEST_FLAGS), after the build type's.
function(kx_test_flags target)
  if(KX_TEST_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${KX_TEST_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
endfunction()

# Registers a test program with ctest. By default every test is a ctest test of its own, run in a process
# of its own (failures and skips are reported by name). With KX_TESTS_BY_PROGRAM each program runs whole, split
# into KX_TEST_SHARDS shards that ctest runs in parallel: far fewer process starts, which matters where
# starting a process is dear (the sanitizer trees).
function(kx_add_tests target)
  set(env "KX_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
  if(KX_TESTS_BY_PROGRAM)
    math(EXPR last "${KX_TEST_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${target}/${i} COMMAND ${target} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${target}/${i} PROPERTIES
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${KX_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

# The test programs' precompiled header: GoogleTest and the standard headers every test file includes
# (KX_PCH), built once by a small object library and reused by every test program, which all compile with
# the same flags.
function(kx_test_pch target)
  if(NOT KX_PCH)
    return()
  endif()
  if(NOT TARGET kx_test_pch_host)
    set(src ${CMAKE_BINARY_DIR}/kx_test_pch_host.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Carries the test programs' precompiled header.\n")
    add_library(kx_test_pch_host OBJECT ${src})
    target_link_libraries(kx_test_pch_host PRIVATE GTest::gtest GTest::gmock Threads::Threads)
    kx_test_flags(kx_test_pch_host)
    target_precompile_headers(kx_test_pch_host PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory>
                              <map> <functional> <thread> <filesystem> <algorithm> <cstdint>)
  endif()
  target_precompile_headers(${target} REUSE_FROM kx_test_pch_host)
endfunction()

function(kx_module name)
  cmake_parse_arguments(KX "NO_UNITY" "" "DEPS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  file(GLOB subdirs LIST_DIRECTORIES true ${dir}/*)
  foreach(sub IN LISTS subdirs)
    if(IS_DIRECTORY ${sub} AND EXISTS ${sub}/CMakeLists.txt)
      list(FILTER srcs EXCLUDE REGEX "^${sub}/")
    endif()
  endforeach()
  add_library(kx_${name} STATIC ${srcs})
  if(NOT KX_NO_UNITY)
    kx_unity(kx_${name})
  endif()
  kx_coverage(kx_${name})
  target_include_directories(kx_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kx_${name} PUBLIC ${KX_DEPS} Threads::Threads)
  set(KX_ALL_LIBS ${KX_ALL_LIBS} kx_${name} CACHE INTERNAL "")

  if(KX_TESTS)
    file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    if(tsrcs)
      add_executable(kx_${name}_tests ${tsrcs})
      if(NOT KX_NO_UNITY)
        kx_unity(kx_${name}_tests)
      endif()
      kx_test_pch(kx_${name}_tests)
      kx_test_flags(kx_${name}_tests)
      target_link_libraries(kx_${name}_tests PRIVATE kx_${name} ${KX_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      # The absolute data folder goes only to the files that use it, so that every other file compiles
      # the same in any checkout and a compiler cache is shared between checkouts.
      foreach(t IN LISTS tsrcs)
        file(STRINGS ${t} uses REGEX "KX_TEST_DATA_DIR" LIMIT_COUNT 1)
        if(uses)
          set_property(SOURCE ${t} APPEND PROPERTY COMPILE_DEFINITIONS KX_TEST_DATA_DIR="${dir}/tests/data")
        endif()
      endforeach()
      kx_add_tests(kx_${name}_tests)
    endif()
  endif()
endfunction()
