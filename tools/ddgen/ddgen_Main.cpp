// ddgen: writes the C++ source holding what the debug drawing layer keeps inside the program: the
// package "DD" (its four shader sets, compiled and LZ4-compressed) and the two built-in font bitmaps.
//   ddgen <debug shader folder> <bitmap font folder> <output .cpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render-dx11/rhi_ShaderCompiler.h"
#include "tools/pack/pack_DebugFont.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_ShaderSet.h"
#include "tools/pack/pack_ShaderSetBuilder.h"

namespace {

bool ddgen_read(const std::string& path, std::string* bytes)
{
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

void ddgen_array(std::string& out, const char* name, const uint8_t* p, size_t n)
{
  out += "extern const uint8_t " + std::string(name) + "[" + std::to_string(n) + "] = {";
  char b[8];
  for (size_t i = 0; i < n; ++i) {
    if (i % 32 == 0) out += "\n";
    std::snprintf(b, sizeof b, "%u,", unsigned(p[i]));
    out += b;
  }
  out += "\n};\n";
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 4) {
    std::fprintf(stderr, "usage: ddgen <debug shader folder> <bitmap font folder> <output .cpp>\n");
    return 2;
  }
  const std::string shaders = argv[1], fonts = argv[2], out_path = argv[3];

  pack::PackageWriter package;
  for (const char* set_name : {"dbg-ptc", "dbg-pnc", "dbg-pc", "dbg-p"}) {
    const std::string desc_path = shaders + "/" + set_name + ".shaders";
    std::string desc, error;
    if (!ddgen_read(desc_path, &desc)) {
      std::fprintf(stderr, "%s: error: cannot read\n", desc_path.c_str());
      return 1;
    }
    std::vector<pack::ShaderSetSource> sources;
    pack::ShaderSetDesc set;
    if (!pack::parse_ShaderSetDescription(desc_path, desc, &ddgen_read, &sources, &error) ||
        !pack::build_ShaderSet(sources, &rhi::compile_program, &set, &error)) {
      std::fprintf(stderr, "%s: error: %s\n", desc_path.c_str(), error.c_str());
      return 1;
    }
    package.add("ShaderSet", set_name, pack::write_ShaderSet(set), pack::ShaderSetVersion, 4);
  }
  const std::vector<uint8_t> dd = package.bytes();

  // The misc-fixed faces: 7x13 fills its cells; 5x8 sits two rows down in the 5 x 11 cells.
  std::vector<uint8_t> normal, small;
  std::string error;
  if (!pack::build_DebugFont(fonts + "/7x13.pcf.gz", {7, 13, 0}, &normal, &error) ||
      !pack::build_DebugFont(fonts + "/5x8.pcf.gz", {5, 11, 2}, &small, &error)) {
    std::fprintf(stderr, "ddgen: error: %s\n", error.c_str());
    return 1;
  }

  std::string src = "// Written by ddgen from content/shaders/dbg and the misc-fixed faces; do not edit.\n"
                    "#include \"Engine/Render2D/dbg_DrawData.h\"\n\nnamespace dbg {\n\n";
  ddgen_array(src, "dd_package", dd.data(), dd.size());
  src += "extern const uint32_t dd_package_size = " + std::to_string(dd.size()) + ";\n";
  ddgen_array(src, "dd_font_normal", normal.data(), normal.size());
  ddgen_array(src, "dd_font_small", small.data(), small.size());
  src += "\n} // namespace dbg\n";

  std::string old;
  if (ddgen_read(out_path, &old) && old == src) return 0;
  if (!pack::save_file_atomically(out_path, src.data(), src.size())) {
    std::fprintf(stderr, "ddgen: error: cannot write %s\n", out_path.c_str());
    return 1;
  }
  return 0;
}
