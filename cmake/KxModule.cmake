# kx_module(<folder> [DEPS <targets>...])
# Builds the static library kx_<folder> from every .cpp below the folder (tests/ and sub-folders that
# are libraries of their own, having a CMakeLists.txt, excepted) and,
# when <folder>/tests holds .cpp files, the test program kx_<folder>_tests registered with ctest.
# New files are picked up without editing any CMakeLists (CONFIGURE_DEPENDS).
set(KX_ALL_LIBS "" CACHE INTERNAL "")

function(kx_module name)
  cmake_parse_arguments(KX "" "" "DEPS;TEST_DEPS" ${ARGN})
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
  target_include_directories(kx_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kx_${name} PUBLIC ${KX_DEPS} Threads::Threads)
  set(KX_ALL_LIBS ${KX_ALL_LIBS} kx_${name} CACHE INTERNAL "")

  if(KX_TESTS AND NOT KX_FUZZ)
    file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    if(tsrcs)
      add_executable(kx_${name}_tests ${tsrcs})
      target_link_libraries(kx_${name}_tests PRIVATE kx_${name} ${KX_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      # The absolute data folder goes only to the files that use it, so that every other file compiles
      # the same in any checkout and a compiler cache is shared between checkouts.
      foreach(t IN LISTS tsrcs)
        file(STRINGS ${t} uses REGEX "KX_TEST_DATA_DIR" LIMIT_COUNT 1)
        if(uses)
          set_property(SOURCE ${t} APPEND PROPERTY COMPILE_DEFINITIONS KX_TEST_DATA_DIR="${dir}/tests/data")
        endif()
      endforeach()
      gtest_discover_tests(kx_${name}_tests
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "KX_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
    endif()
  endif()
endfunction()
