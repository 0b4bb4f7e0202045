// Feeds arbitrary text to the shader translator: parse, then print as HLSL and Cg for both stages.
#include "shader-language/sl_GeneratorHLSL.h"
#include "shader-language/sl_Messages.h"
#include "shader-language/sl_Parser.h"

#include <cstddef>
#include <cstdint>

namespace {

// Drops messages, since rejected syntax is an expected outcome here and only memory errors or
// crashes matter.
class QuietCollector : public sl::MessageCollector {
public:
  void add_error(const char*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Static because the translator is handed its address, which must outlive this call.
  static QuietCollector collector;
  sl::set_message_buffer(&collector);
  if (size > (1u << 20)) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  // Each stage parses into a fresh tree, so nothing generation does to one reaches the next;
  // within a stage, Cg prints from the tree HLSL has already walked.
  for (int stage = 0; stage < 2; ++stage) {
    sl::Tree tree("fuzz.sl");
    sl::Parser parser("fuzz.sl", text, int(size));
    if (!parser.parse(&tree)) return 0;
    sl::Text hlsl;
    sl::GeneratorHLSL(&hlsl).generate(&tree, stage, "main", sl::option_WriteLines | sl::option_WriteFileNames);
    sl::Text cg;
    sl::GeneratorCG(&cg).generate(&tree, stage, "main", sl::option_WriteLines);
  }
  return 0;
}
