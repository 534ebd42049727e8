# Shared build settings and the small helpers every library, test and
# benchmark folder uses.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# A warning of g++, the engine's compiler, fails the build (the upstream
# interpreter builds with its own warnings off); WL_WERROR=OFF keeps them
# warnings, say for a newer compiler. Clang (the fuzz flavour) warns on its
# own terms and only reports.
option(WL_WERROR "Treat g++ warnings as errors" ON)
if(WL_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Werror)
endif()
# The sanitizer and fuzz flavours compile at -O1 with line tables only:
# their reports still name the file and line of every frame, and the build
# takes about half the time of -O2 with full debug information.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND (WL_SANITIZE OR WL_TSAN OR WL_FUZZ))
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
endif()
# The debug assertions (assert.h's VASSERT family, the pools' ownership
# check, the scripts' stack guard and the interpreter's API checks) in an
# optimised build: the sanitizer flavour checks them and memory at once.
option(WL_ASSERTIONS "Compile the debug assertions into an optimised build" OFF)
if(WL_ASSERTIONS)
  foreach(lang C CXX)
    string(REPLACE "-DNDEBUG" "" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

if((WL_SANITIZE AND WL_TSAN) OR (WL_FUZZ AND (WL_SANITIZE OR WL_TSAN)))
  message(FATAL_ERROR "WL_SANITIZE, WL_TSAN and WL_FUZZ cannot be combined")
endif()
if(WL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "WL_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  # Every library is instrumented for coverage and checked by the address and
  # undefined-behaviour sanitizers; only the targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(WL_SANITIZE=1)
endif()
if(WL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(WL_SANITIZE=1)
  # With the address checks in, g++ 12 sees uninitialised reads in the
  # standard headers' inlined code (std::function in <regex>, <variant>)
  # that are not there; the other flavours keep the warning.
  add_compile_options(-Wno-maybe-uninitialized)
endif()
if(WL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(WL_TSAN=1)
endif()

set(WL_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/source)

# Every test fails once it has run this long, so a test that hangs costs one
# timeout instead of the whole run. The slowest tests take about half a
# minute under the sanitizers.
set(WL_TEST_TIMEOUT 120 CACHE STRING "Seconds one test may run before it fails")

# wl_sources(<out> [FOLDERS dir...] [EXCLUDE regex...])
# The .cpp/.c files of the current folder and of the named sub-folders (with
# theirs). A sub-folder holding sources that is not named stops the configure
# step: a back-end folder is built only where a library picks it.
function(wl_sources out)
  cmake_parse_arguments(ARG "" "" "FOLDERS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(dir IN LISTS ARG_FOLDERS)
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: no sub-folder '${dir}'")
    endif()
    file(GLOB_RECURSE more CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND srcs ${more})
  endforeach()
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    get_filename_component(dir ${child} NAME)
    if(IS_DIRECTORY ${child} AND NOT dir IN_LIST ARG_FOLDERS)
      file(GLOB_RECURSE stray ${child}/*.cpp ${child}/*.c)
      if(stray)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: sources in '${dir}/' are not built; "
                            "name the folder in the library's FOLDERS or BACKENDS")
      endif()
    endif()
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# wl_library(name [FOLDERS dir...] [BACKENDS dir...] [DEPS lib...] [PUBLIC_LIBS lib...] [EXCLUDE regex...])
# One static library per folder under source/, built from the .cpp/.c files
# of the folder, of its FOLDERS (parts of the library, such as filesystem/)
# and of the BACKENDS it picks (implementations of its interfaces for one
# platform or none: linux/, null/, steam/...). Headers are included as
# "<library>/<file>.h".
function(wl_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;BACKENDS;DEPS;PUBLIC_LIBS;EXCLUDE" ${ARGN})
  wl_sources(srcs FOLDERS ${ARG_FOLDERS} ${ARG_BACKENDS} EXCLUDE ${ARG_EXCLUDE})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${WL_SOURCE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  else()
    # Headers only, so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${WL_SOURCE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  endif()
endfunction()

# wl_tests(name LIBS lib... [EXCLUDE regex...] [SOURCES file...])
# One GoogleTest executable per tests/ folder, from every .cpp in it but those
# matching an EXCLUDE pattern (helper programs built on their own), or from
# the SOURCES named.
function(wl_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  if(WL_TSAN)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tsan_defaults.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "WL_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data"
                                  TIMEOUT ${WL_TEST_TIMEOUT})
endfunction()
