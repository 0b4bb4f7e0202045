// The shader corpus: every program against its golden HLSL and Cg, the HLSL through an outside HLSL
// compiler, and every error source against the one message it must give.
#include "shader-language/sl_GeneratorHLSL.h"
#include "shader-language/sl_Parser.h"
#include "shader-language/sl_Preprocessor.h"

#include "sl_TestSupport.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Programs whose HLSL uses forms the printer leaves open; they must not compile, so this list stays honest.
const std::set<std::string> kUnsettled = {"unsettled"};
// Valid HLSL that the outside compiler of this machine cannot take: its HLSL front end crashes on matrix
// members taken several at a time (_m00_m11). Checked to keep failing, so the list stays honest too.
const std::set<std::string> kCompilerLimits = {"matrix_swizzle"};

using support::read_file;

// Only the presence of the variable counts, so SL_UPDATE_GOLDEN=0 also rewrites the golden files.
bool update_golden() { return std::getenv("SL_UPDATE_GOLDEN") != nullptr; }

std::vector<fs::path> sources(const char* folder)
{
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(fs::path(SL_CORPUS_DIR) / folder))
    if (e.path().extension() == ".sl") out.push_back(e.path());
  // Directory iteration has no fixed order; sorting makes programs run, and failures appear, in
  // the same sequence.
  std::sort(out.begin(), out.end());
  return out;
}

// Takes the rest of the line after a "// key: " tag: the key "stage" on "// stage: vertex" gives
// "vertex". A missing key gives an empty string. On a last line without a newline, end is npos and
// substr stops at the end of the text.
std::string header_value(const std::string& text, const std::string& key)
{
  std::string tag = "// " + key + ": ";
  size_t at = text.find(tag);
  if (at == std::string::npos) return "";
  size_t end = text.find('\n', at);
  return text.substr(at + tag.size(), end - at - tag.size());
}

// ASSERT needs a void function and leaves only this helper, so the caller goes on to its next
// check after a missing golden file.
void check_golden(const fs::path& golden, const std::string& actual)
{
  if (update_golden()) {
    // Binary mode writes newlines untranslated, so the golden files do not depend on the platform
    // that made them.
    std::ofstream(golden, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; run with SL_UPDATE_GOLDEN=1 and review it";
  EXPECT_EQ(read_file(golden), actual) << golden;
}

// When a generator fails, its text field holds "error: " and the collected messages instead of
// code, and its flag stays false.
struct Translation {
  bool parsed = false;
  std::string hlsl, cg;
  bool hlsl_ok = false, cg_ok = false;
};

Translation translate(const fs::path& path, int stage)
{
  std::string text = read_file(path);
  std::string name = path.filename().string();
  std::vector<std::string> defines;
  std::stringstream list(header_value(text, "defines"));
  for (std::string d; list >> d;) defines.push_back("-D" + d);
  // The pointers are taken once the list is complete, because growing the vector could move the
  // strings and leave them dangling.
  std::vector<const char*> args;
  for (auto& d : defines) args.push_back(d.c_str());

  Translation t;
  sltest::Collector collector;
  sl::Text preprocessed;
  sl::mcpp_set_input_name(name.c_str());
  bool pre = sl::mcpp_run(text.data(), text.size(), path.parent_path().string().c_str(), args.data(), int(args.size()),
                          &preprocessed, &collector);
  // The input name is set apart from the run itself, so it is cleared here before another run can
  // pick it up.
  sl::mcpp_set_input_name(nullptr);
  EXPECT_TRUE(pre) << name << collector.all();
  // A successful run must also be silent: one message is enough to fail the test.
  EXPECT_TRUE(collector.messages.empty()) << name << collector.all();
  if (!pre) return t;

  sl::Tree tree(name.c_str());
  sl::Parser parser(name.c_str(), preprocessed.c_str(), int(preprocessed.length()));
  t.parsed = parser.parse(&tree);
  EXPECT_TRUE(t.parsed) << name << collector.all();
  if (!t.parsed) return t;
  const int options = sl::option_WriteLines | sl::option_WriteFileNames;
  sl::Text hlsl;
  t.hlsl_ok = sl::GeneratorHLSL(&hlsl).generate(&tree, stage, "main", options);
  t.hlsl = t.hlsl_ok ? std::string(hlsl.c_str()) : "error: " + collector.all();
  // Without this, an error text for Cg would repeat messages from the HLSL pass.
  collector.messages.clear();
  // The Cg printer reads the semantics the HLSL printer left in the tree, as the shader sources do, so it
  // gets a fresh tree.
  sl::Tree tree2(name.c_str());
  sl::Parser parser2(name.c_str(), preprocessed.c_str(), int(preprocessed.length()));
  EXPECT_TRUE(parser2.parse(&tree2));
  sl::Text cg;
  t.cg_ok = sl::GeneratorCG(&cg).generate(&tree2, stage, "main", options);
  t.cg = t.cg_ok ? std::string(cg.c_str()) : "error: " + collector.all();
  return t;
}

#ifdef SL_GLSLANG_VALIDATOR
bool compiles(const support::TempDir& tmp, const std::string& name, const std::string& hlsl, int stage,
              std::string* log)
{
  std::string file = tmp.write(name + ".hlsl", hlsl);
  std::string out = tmp / (name + ".log");
  std::string command = std::string(SL_GLSLANG_VALIDATOR) + " -D -V -S " + (stage == 0 ? "vert" : "frag") +
                        " -e main -o " + (tmp / (name + ".spv")) + " " + file + " > " + out + " 2>&1";
  // A zero exit status counts as success. Both output streams went to the log, which is read back
  // for the failure report.
  int rc = std::system(command.c_str());
  *log = tmp.read(name + ".log");
  return rc == 0;
}
#endif

TEST(SlCorpus, ProgramsMatchTheirGoldenOutputAndCompile)
{
  support::TempDir tmp;
  auto programs = sources("programs");
  // The lower bound keeps the loop from passing with hardly anything to check.
  ASSERT_GE(programs.size(), 10u);
  for (const auto& path : programs) {
    SCOPED_TRACE(path.filename().string());
    std::string text = read_file(path);
    std::string stage_name = header_value(text, "stage");
    ASSERT_TRUE(stage_name == "vertex" || stage_name == "fragment") << "missing stage header";
    int stage = stage_name == "vertex" ? 0 : 1;
    Translation t = translate(path, stage);
    // translate has already reported the failure, so the loop moves on and the remaining programs
    // still get their turn.
    if (!t.parsed) continue;
    fs::path stem = path;
    stem.replace_extension();
    check_golden(stem.string() + ".hlsl", t.hlsl);
    check_golden(stem.string() + ".cg", t.cg);
    // HLSL must generate, whereas a Cg failure passes if the golden .cg file holds the same error
    // text. A failure here ends the test, not just this round.
    ASSERT_TRUE(t.hlsl_ok);
#ifdef SL_GLSLANG_VALIDATOR
    std::string name = stem.filename().string(), log;
    bool ok = compiles(tmp, name, t.hlsl, stage, &log);
    if (kUnsettled.count(name) || kCompilerLimits.count(name))
      EXPECT_FALSE(ok) << "now compiles: take it off the unsettled list";
    else
      EXPECT_TRUE(ok) << log;
#endif
  }
}

TEST(SlCorpus, EachErrorSourceGivesItsMessage)
{
  auto errors = sources("errors");
  ASSERT_GE(errors.size(), 30u);
  std::set<std::string> seen;
  for (const auto& path : errors) {
    // The parser gets this relative name, so a message that carries it does not depend on where
    // the corpus folder lies.
    std::string name = "errors/" + path.filename().string();
    SCOPED_TRACE(name);
    fs::path expected_path = path;
    expected_path.replace_extension(".err");
    ASSERT_TRUE(fs::exists(expected_path));
    std::string expected = read_file(expected_path);
    std::string text = read_file(path);
    auto p = sltest::parse(text, name.c_str());
    EXPECT_FALSE(p.ok);
    // Follow-up errors count as failures too, and the check protects the index on the next line.
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0], expected);
    // No two files test the same message.
    std::string message = expected.substr(expected.find(") : ") + 4);
    // insert gives false for a repeat, which is tolerated only when the message begins with the
    // implicit conversion wording.
    EXPECT_TRUE(seen.insert(message).second || message.find("cannot implicitly convert") == 0) << message;
  }
}

} // namespace
