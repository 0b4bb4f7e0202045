# What makes the build fast. None of it changes what is built or tested; each piece can be switched off
# on the cmake command line.

# Unity batches: each target's sources are compiled TARNIS_UNITY_BATCH at a time in one translation unit.
# A file that cannot share one (file-local names of its own, macros it leaves defined) gets
#   set_source_files_properties(f.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# a whole folder opts out with set(CMAKE_UNITY_BUILD OFF) before its targets, one target with
# NO_UNITY in tarnis_library/tarnis_test. Files with compile options or definitions of their own are always
# compiled alone.
option(TARNIS_UNITY "Compile each target's sources in unity batches" ON)
set(TARNIS_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
if(TARNIS_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TARNIS_UNITY_BATCH})
endif()

# Precompiled headers: the standard headers nearly every file includes, and the test framework. Making
# one costs about as much as compiling two unity batches, so a target gets one only when it has at least
# TARNIS_PCH_MIN_UNITS translation units to share it.
option(TARNIS_PCH "Precompile the common headers of libraries and tests" ON)
set(TARNIS_PCH_MIN_UNITS 3 CACHE STRING "Fewest translation units of a target that get a precompiled header")
set(TARNIS_PCH_STD <algorithm> <array> <atomic> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
  <memory> <mutex> <string> <string_view> <unordered_map> <utility> <vector>)
set(TARNIS_PCH_TEST ${TARNIS_PCH_STD} <gtest/gtest.h> <gmock/gmock.h>)

# tarnis_speed(target LIBRARY|TEST [NO_UNITY]): the unity and precompiled-header settings of one target.
function(tarnis_speed target kind)
  cmake_parse_arguments(A "NO_UNITY" "" "" ${ARGN})
  if(A_NO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endif()
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH srcs units)
  get_target_property(unity ${target} UNITY_BUILD)
  if(unity AND TARNIS_UNITY_BATCH GREATER 0)
    math(EXPR units "(${units} + ${TARNIS_UNITY_BATCH} - 1) / ${TARNIS_UNITY_BATCH}")
  elseif(unity)
    set(units 1)
  endif()
  if(TARNIS_PCH AND units GREATER_EQUAL TARNIS_PCH_MIN_UNITS)
    set(headers ${TARNIS_PCH_STD})
    if(kind STREQUAL "TEST")
      set(headers ${TARNIS_PCH_TEST})
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${headers})
    # Options of a file's own (set after the target is made) make the target's header unusable there.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tarnis_pch_skip_own_options [[${target}]])")
  endif()
endfunction()

function(tarnis_pch_skip_own_options target)
  get_target_property(srcs ${target} SOURCES)
  foreach(src IN LISTS srcs)
    get_source_file_property(options ${src} COMPILE_OPTIONS)
    get_source_file_property(flags ${src} COMPILE_FLAGS)
    if(options OR flags)
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Less debug information where only backtraces and sanitizer reports read it (e.g. -g1).
set(TARNIS_DEBUG_INFO "" CACHE STRING "Debug-information option added after the build type's own")
if(TARNIS_DEBUG_INFO)
  add_compile_options(${TARNIS_DEBUG_INFO})
endif()

# The test cases' own code needs no full optimisation: the libraries they test keep the build type's.
# Half the build's compile time is test code, and -O1 compiles it about twice as fast as -O2.
set(TARNIS_TEST_OPT "" CACHE STRING "Optimisation option for the test binaries' own sources (e.g. -O1)")

# The fastest linker the compiler can use.
option(TARNIS_FAST_LINKER "Link with mold or lld when installed" ON)
if(TARNIS_FAST_LINKER AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckLinkerFlag)
  foreach(ld mold lld)
    check_linker_flag(CXX -fuse-ld=${ld} TARNIS_LINKER_${ld})
    if(TARNIS_LINKER_${ld})
      add_link_options(-fuse-ld=${ld})
      break()
    endif()
  endforeach()
endif()

# ccache when it is installed (its cache stays in the user's cache folder, outside the tree). Paths are
# made relative to the source folder so that clones share entries; precompiled headers need the
# sloppiness to be cached at all.
option(TARNIS_CCACHE "Compile through ccache when it is installed" ON)
if(TARNIS_CCACHE AND (NOT CMAKE_CXX_COMPILER_LAUNCHER OR CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$"))
  find_program(TARNIS_CCACHE_PROGRAM ccache)
  if(TARNIS_CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${TARNIS_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()
