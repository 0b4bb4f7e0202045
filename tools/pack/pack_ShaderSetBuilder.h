#pragma once
// Shader sets made from programs in the engine's shader language, as the material code makes them at
// run time: each source is laid out and printed as HLSL, compiled through the shader cache's compiler
// hook, and its records (buffers, properties, samplers, layout, blend targets) copied into the set.
#include <cstdint>
#include <string>
#include <vector>

#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "tools/pack/pack_ShaderSet.h"

namespace pack {

struct ShaderSetSource {
  uint32_t kind = 1;        // 1 vertex, 2 fragment
  std::string name;         // the program name ("vp-..." / "fp-...")
  std::string source_name;  // the file name the messages and "#line" directives carry
  std::string text;         // the source in the shader language
  std::vector<std::string> defines; // name, value, name, value ...: what a material's pins choose
};

// One program; false with the collected messages in error.
bool build_ShaderSetProgram(const ShaderSetSource& src, rhi::ShaderCompileFn compiler, ShaderSetProgram* out,
                            std::string* error);
// Every program in order; the set publishes its programs into the shader cache when it is read.
bool build_ShaderSet(const std::vector<ShaderSetSource>& sources, rhi::ShaderCompileFn compiler, ShaderSetDesc* out,
                     std::string* error);

// The description of a set: one "vertex|fragment <program name> <file>" line per program, '#' starts a
// comment; files are relative to the description. Reads the files through read_file; false with
// "file:line: error: ..." in error.
bool parse_ShaderSetDescription(const std::string& path, const std::string& text,
                                bool (*read_file)(const std::string& path, std::string* bytes),
                                std::vector<ShaderSetSource>* out, std::string* error);

} // namespace pack
