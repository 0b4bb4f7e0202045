find_package(glslang REQUIRED)
target_link_libraries(${name} PRIVATE shader_language glslang::glslang glslang::SPIRV glslang::HLSL
  glslang::glslang-default-resource-limits)
target_compile_definitions(${name} PRIVATE ENABLE_HLSL
  SL_CORPUS_DIR="${PROJECT_SOURCE_DIR}/tests/shader-language/corpus/programs")
