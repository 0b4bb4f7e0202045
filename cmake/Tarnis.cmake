# Project-wide build rules and the helpers every folder uses.

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -fno-strict-aliasing)
endif()
# The release preset (the one the scripts and CI build) keeps the warning count at zero.
option(TARNIS_WERROR "Treat compiler warnings as errors" OFF)
if(TARNIS_WERROR)
  add_compile_options(-Werror)
endif()
# The crash reporter finds lines through libdw, which looks addresses up in .debug_aranges (clang leaves
# that table out unless asked) and cannot read the range lists of clang's DWARF 5 units.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-gdwarf-4 -gdwarf-aranges)
endif()

if(TARNIS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TARNIS_SANITIZE=1)
endif()

# ThreadSanitizer keeps the system allocator in place, as the other sanitizers do.
if(TARNIS_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(TARNIS_SANITIZE=1 TARNIS_TSAN=1)
endif()

# libFuzzer targets need clang. In a sanitizer tree they share its libraries (one tree serves the
# sanitized tests and the fuzz targets); alone they build a tree of their own with the same checks.
if(TARNIS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARNIS_FUZZ needs clang (libFuzzer)")
  endif()
  if(NOT TARNIS_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(TARNIS_SANITIZE=1)
  endif()
  add_compile_definitions(TARNIS_FUZZ=1)
  # Coverage for the fuzzer goes into the libraries only: the tests built beside them need none.
  add_compile_options("$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY;OBJECT_LIBRARY>:-fsanitize=fuzzer-no-link>")
  # Every fuzz target, for scripts/fuzz to build without the rest of the tree.
  add_custom_target(fuzzers)
endif()

include(cmake/TarnisSpeed.cmake)

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# tarnis_library(name [DEPS ...] [PRIVATE_DEPS ...] [NO_UNITY]): one static library of every .cpp in the folder.
function(tarnis_library name)
  cmake_parse_arguments(A "NO_UNITY" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  set(speed)
  if(A_NO_UNITY)
    set(speed NO_UNITY)
  endif()
  tarnis_speed(${name} LIBRARY ${speed})
endfunction()

# tarnis_test(name LABEL lib [DEPS ...] [SOURCES ...] [ONE_PROCESS] [SERIAL] [NO_UNITY]): a GoogleTest binary
# of every .cpp in the folder. Each case runs in its own process unless ONE_PROCESS makes the binary one test.
# SERIAL runs its cases with no other test beside them: for cases that measure what happened in real time.
function(tarnis_test name)
  cmake_parse_arguments(A "ONE_PROCESS;SERIAL;NO_UNITY" "LABEL" "DEPS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE tarnis_test_main ${A_DEPS} tarnis_test_support GTest::gtest GTest::gmock)
  set(speed)
  if(A_NO_UNITY)
    set(speed NO_UNITY)
  endif()
  tarnis_speed(${name} TEST ${speed})
  if(TARNIS_TEST_OPT)
    target_compile_options(${name} PRIVATE ${TARNIS_TEST_OPT})
  endif()
  set(serial FALSE)
  if(A_SERIAL)
    set(serial TRUE)
  endif()
  if(A_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" RUN_SERIAL ${serial})
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS "${A_LABEL}" RUN_SERIAL ${serial} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# tarnis_fuzzer(name SOURCES ... DEPS ...): a libFuzzer target; corpus in tests/fuzz/corpus/<name>.
function(tarnis_fuzzer name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT TARNIS_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TARNIS_FUZZERS fuzz_${name})
  add_dependencies(fuzzers fuzz_${name})
endfunction()

# tarnis_embed_package(target NAME <package> SYMBOL <array> SOURCE <file.cpp> SHADERS <dir>): builds
# content/embedded/<package>.tc with qwpack and compiles the package's bytes into the target as the
# array <array> (with <array>_size). The shader folder is listed so that editing a program rebuilds it.
function(tarnis_embed_package target)
  cmake_parse_arguments(A "" "NAME;SYMBOL;SOURCE;SHADERS" "" ${ARGN})
  set(content ${PROJECT_SOURCE_DIR}/content)
  set(listing ${content}/embedded/${A_NAME}.tc)
  file(GLOB shader_sources CONFIGURE_DEPENDS ${content}/shaders/${A_SHADERS}/*)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  add_custom_command(OUTPUT ${gen}/${A_NAME}.tp2
    COMMAND qwpack --force --package ${listing} ${content} ${gen}
    DEPENDS qwpack ${listing} ${shader_sources}
    COMMENT "Building the package ${A_NAME}"
    VERBATIM)
  add_custom_command(OUTPUT ${gen}/${A_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DIN=${gen}/${A_NAME}.tp2 -DOUT=${gen}/${A_SOURCE}
            -DSYMBOL=${A_SYMBOL} -P ${PROJECT_SOURCE_DIR}/cmake/TarnisEmbed.cmake
    DEPENDS ${gen}/${A_NAME}.tp2 ${PROJECT_SOURCE_DIR}/cmake/TarnisEmbed.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${gen}/${A_SOURCE})
  set_source_files_properties(${gen}/${A_SOURCE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# tarnis_embed_image(target RECIPE <content/embedded/x.texgen> SYMBOL <array> SOURCE <file.cpp>): draws the
# image recipe to a PNG with qwpack and compiles the PNG's bytes into the target as <array> (<array>_size).
function(tarnis_embed_image target)
  cmake_parse_arguments(A "" "RECIPE;SYMBOL;SOURCE" "" ${ARGN})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  get_filename_component(stem ${A_RECIPE} NAME_WE)
  add_custom_command(OUTPUT ${gen}/${stem}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND qwpack --image ${A_RECIPE} ${gen}/${stem}.png
    DEPENDS qwpack ${A_RECIPE}
    COMMENT "Drawing the image ${stem}.png"
    VERBATIM)
  add_custom_command(OUTPUT ${gen}/${A_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DIN=${gen}/${stem}.png -DOUT=${gen}/${A_SOURCE}
            -DSYMBOL=${A_SYMBOL} -P ${PROJECT_SOURCE_DIR}/cmake/TarnisEmbed.cmake
    DEPENDS ${gen}/${stem}.png ${PROJECT_SOURCE_DIR}/cmake/TarnisEmbed.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${gen}/${A_SOURCE})
  set_source_files_properties(${gen}/${A_SOURCE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
