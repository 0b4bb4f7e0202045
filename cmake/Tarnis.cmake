# Project-wide build rules and the helpers every folder uses.

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -fno-strict-aliasing)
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

if(TARNIS_FUZZ)
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TARNIS_SANITIZE=1 TARNIS_FUZZ=1)
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# tarnis_library(name folder [DEPS ...]): one static library of every .cpp in the folder.
function(tarnis_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# tarnis_test(name LABEL lib [DEPS ...]): a GoogleTest binary of every .cpp in the folder.
function(tarnis_test name)
  cmake_parse_arguments(A "" "LABEL" "DEPS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} tarnis_test_support GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} PROPERTIES LABELS "${A_LABEL}" DISCOVERY_TIMEOUT 60)
endfunction()

# tarnis_fuzzer(name SOURCES ... DEPS ...): a libFuzzer target; corpus in tests/fuzz/corpus/<name>.
function(tarnis_fuzzer name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT TARNIS_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TARNIS_FUZZERS fuzz_${name})
endfunction()
