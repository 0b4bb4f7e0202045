#pragma once
// Where pipeline states get their compiled programs, by name: a table that shader sets fill when they
// publish their programs, then "<name>.bin" files in the platform folder under "_shader_cache" on the
// disk. Programs generated at run time are written there through the installed compiler hook.
#include <cstdint>

#include "Core/core_Array.h"

class MessageLog;

namespace rhi {

enum ProgramKind : uint32_t { programVertex = 1, programFragment = 2 };

// Platform codes of the cache folders; 10 switches the build path off.
enum : uint32_t { platformDX11 = 1, platformBuildOff = 10 };

// (platform code, program kind, name, source text, include folder, out binary, messages) -> true when a
// binary was produced; the binary is what follows the "DX11" signature.
using ShaderCompileFn = bool (*)(uint32_t platform, uint32_t kind, const char* name, const char* source,
                                 const char* include_dir, Array<uint8_t>& out, MessageLog& log);

namespace ShaderCache {

constexpr uint32_t MaxName = 251;
constexpr uint32_t MaxPath = 507;

// Fills bytes with the program's binary; false, after the warning, with bytes left as they were.
bool find(const char* name, Array<uint8_t>& bytes);
// Writes the source file and the binary file of a program generated at run time.
void build(uint32_t kind, const char* name, const char* source);
// Keeps a copy of the binary under the name, replacing an earlier one.
void update(uint32_t kind, const char* name, const void* code, uint32_t size);
void set_compiler(ShaderCompileFn fn);
ShaderCompileFn compiler();

// The platform the render interface drives (1 here); tests switch the build path off with 10.
uint32_t platform_code();
void set_platform_code(uint32_t code);
// "_shader_cache/pc-dx11" and its siblings; "" for a code without a folder.
const char* platform_folder(uint32_t code);

// Program kind and size of a binary held in the table, false when there is none of that name.
bool table_entry(const char* name, uint32_t* kind, uint32_t* size);

} // namespace ShaderCache

} // namespace rhi
