# Helpers that put tests, fuzz targets and benchmarks where scripts/test finds them.
#
#   kit_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
#       GoogleTest program out/<target>/tests/NAME[.exe]; built for host and win64
#       (and linux32 when LINUX32 is given, win32 when WIN32 is given). scripts/test runs every
#       program there: natively, under wine64, under qemu-i386 or (win32) in the 32-bit guest.
#   kit_fuzz(NAME SOURCES f.cpp LIBS ...)     libFuzzer target out/fuzz/NAME (fuzz build only);
#       seeds may sit in fuzz/corpus/NAME/.
#   kit_bench(NAME SOURCES b.cpp LIBS ...)    Google Benchmark program out/host/bench/NAME.

set(KIT_IS_WINDOWS OFF)
if(KIT_TARGET STREQUAL "win32" OR KIT_TARGET STREQUAL "win64")
  set(KIT_IS_WINDOWS ON)
endif()

function(kit_test name)
  cmake_parse_arguments(T "LINUX32;WIN32;NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
  if(KIT_TARGET STREQUAL "host" OR KIT_TARGET STREQUAL "win64" OR (T_LINUX32 AND KIT_TARGET STREQUAL "linux32")
     OR (T_WIN32 AND KIT_TARGET STREQUAL "win32"))
    add_executable(${name} ${T_SOURCES})
    if(T_NO_MAIN)
      target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock)
    else()
      target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock gtest_main)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KIT_OUT}/tests")
  endif()
endfunction()

function(kit_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(KIT_TARGET STREQUAL "fuzz")
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KIT_OUT}")
  endif()
endfunction()

function(kit_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(KIT_TARGET STREQUAL "host")
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KIT_OUT}/bench")
  endif()
endfunction()

#   kit_fixture_header(HEADER FILES f1 f2 NAMES n1 n2)
#       Generates HEADER holding each file as `const unsigned char NAME[]`, so tests need no
#       paths at run time (they also run under wine); a changed file configures again.
function(kit_fixture_header header)
  cmake_parse_arguments(F "" "" "FILES;NAMES" ${ARGN})
  set(text "// Generated from the fixture files; do not edit.\n#pragma once\n")
  foreach(file name IN ZIP_LISTS F_FILES F_NAMES)
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND text "const unsigned char ${name}[] = {${bytes}};\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  endforeach()
  file(WRITE "${header}.new" "${text}")
  configure_file("${header}.new" "${header}" COPYONLY)
endfunction()
