// Translating the shader corpus to HLSL, against compiling that HLSL to SPIR-V with the HLSL front end
// the platform layer uses: translation should cost a small fraction of the compile that follows it.
#include "shader-language/sl_GeneratorHLSL.h"
#include "shader-language/sl_Messages.h"
#include "shader-language/sl_Parser.h"

#include <benchmark/benchmark.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One corpus program: corpus() fills name, text and stage (0 vertex, 1 fragment), and translate()
// then produces the hlsl that compile() takes as input.
struct Source {
  std::string name;
  std::string text;
  int stage;
  std::string hlsl;
};

// Swallows error messages, so programs that fail to translate are dropped from the corpus without
// output.
class Quiet : public sl::MessageCollector {
public:
  void add_error(const char*) override {}
};

// Parses into a fresh tree and generates from it, returning false if either step fails. With a
// null hlsl the generation still runs in full and only the final copy is skipped, which is how the
// timed loop calls it.
bool translate(const Source& s, std::string* hlsl)
{
  sl::Tree tree(s.name.c_str());
  sl::Parser parser(s.name.c_str(), s.text.data(), int(s.text.size()));
  if (!parser.parse(&tree)) return false;
  sl::Text out;
  if (!sl::GeneratorHLSL(&out).generate(&tree, s.stage, "main", sl::option_WriteLines | sl::option_WriteFileNames))
    return false;
  if (hlsl) *hlsl = out.c_str();
  return true;
}

// The corpus programs that need no preprocessing and whose HLSL the compiler takes.
const std::vector<Source>& corpus()
{
  static std::vector<Source> sources = [] {
    // Static because its address is handed over as the message buffer and nothing here takes it
    // back after the lambda returns.
    static Quiet quiet;
    sl::set_message_buffer(&quiet);
    std::vector<Source> out;
    for (const char* name : {"basic_vertex", "basic_fragment", "properties", "expressions", "functions", "effects",
                             "semantics_fragment", "textures", "system_values"}) {
      std::ifstream in(std::filesystem::path(SL_CORPUS_DIR) / (std::string(name) + ".sl"));
      std::stringstream text;
      text << in.rdbuf();
      // The stage comes from the program's own text: one containing "stage: vertex" gets 0, any
      // other gets 1.
      Source s{name, text.str(), text.str().find("stage: vertex") != std::string::npos ? 0 : 1, {}};
      if (translate(s, &s.hlsl)) out.push_back(s);
    }
    return out;
  }();
  return sources;
}

// Needs glslang::InitializeProcess to have run. Parse or link errors and empty SPIR-V all give
// false.
bool compile(const Source& s)
{
  EShLanguage stage = s.stage == 0 ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(stage);
  // setStrings keeps the pointer rather than copying the text, so both text and s.hlsl must stay
  // alive until parse is done.
  const char* text = s.hlsl.c_str();
  shader.setStrings(&text, 1);
  shader.setEntryPoint("main");
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  if (!shader.parse(GetDefaultResources(), 100, false, EShMsgDefault)) return false;
  // Declared after the shader and so destroyed before it, the order glslang requires for a linked
  // program.
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(EShMsgDefault)) return false;
  std::vector<unsigned int> spirv;
  glslang::GlslangToSpv(*program.getIntermediate(stage), spirv);
  return !spirv.empty();
}

void BM_TranslateCorpus(benchmark::State& state)
{
  // Fetched before the loop, so reading the files and the first translation stay out of the
  // timing.
  const auto& sources = corpus();
  for (auto _ : state)
    for (const auto& s : sources) benchmark::DoNotOptimize(translate(s, nullptr));
  // Shows how many programs passed the filter in corpus(), since a smaller set would change the
  // time per iteration.
  state.counters["sources"] = double(sources.size());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sources.size()));
}
BENCHMARK(BM_TranslateCorpus)->Unit(benchmark::kMicrosecond);

void BM_CompileCorpusHlslToSpirv(benchmark::State& state)
{
  glslang::InitializeProcess();
  const auto& sources = corpus();
  for (auto _ : state)
    for (const auto& s : sources) benchmark::DoNotOptimize(compile(s));
  // Counted per source, as in BM_TranslateCorpus, so the two item rates can be set against each
  // other.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sources.size()));
  glslang::FinalizeProcess();
}
BENCHMARK(BM_CompileCorpusHlslToSpirv)->Unit(benchmark::kMicrosecond);

} // namespace
