/*
 * Runs small shader sources through the mcpp preprocessor and checks the resulting text, the
 * messages and what the library keeps between runs. Most tests go through the fixture's run(),
 * which passes a source, options and an include folder to mcpp_run and copies the outcome out. The
 * input name, the include resolver and the message target outlive a single run, so tests that
 * change one set it back to null afterwards. Two resolver classes serve includes from memory, and
 * the last test calls the output hooks directly, without a run.
 */
#include "shader-language/sl_McppCapture.h"
#include "shader-language/sl_Preprocessor.h"

#include "sl_TestSupport.h"
#include "tests/support/support_TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class SlPreprocessor : public support::TempDirTest {
protected:
  struct Result {
    bool ok = false;
    std::string text;
    std::vector<std::string> messages;
    bool has(const std::string& piece) const { return text.find(piece) != std::string::npos; }
    std::string all_messages() const
    {
      std::string s;
      for (auto& m : messages) s += m;
      return s;
    }
  };

  // The option strings are passed on as bare pointers, so they must outlive the call; string
  // literals do. The text and messages are copied into the result before the collector and the
  // output buffer go out of scope.
  Result run(const std::string& source, std::vector<const char*> args = {}, const char* folder = nullptr)
  {
    // Its constructor also registers it as the translator's message buffer and its destructor
    // clears that again, so nothing stays registered once run() returns.
    sltest::Collector collector;
    sl::Text out;
    Result r;
    std::string root = folder ? folder : tmp.path();
    r.ok = sl::mcpp_run(source.data(), source.size(), root.c_str(), args.data(), int(args.size()), &out, &collector);
    r.text = out.c_str();
    r.messages = collector.messages;
    return r;
  }
};

TEST_F(SlPreprocessor, DefinesSelectCode)
{
  Result r = run("#if defined(SKIN)\nfloat skin;\n#else\nfloat rigid;\n#endif\nfloat k = SCALE * 2;\n", {"-DSKIN", "-DSCALE=3"});
  ASSERT_TRUE(r.ok) << r.all_messages();
  EXPECT_TRUE(r.has("float skin;"));
  EXPECT_FALSE(r.has("rigid"));
  // The expansion of SCALE brings a space on each side, next to the spaces already in the source,
  // hence two before and two after the 3.
  EXPECT_TRUE(r.has("float k =  3  * 2;")) << r.text;
  EXPECT_TRUE(r.messages.empty()) << r.all_messages();
  // No -D options this time, so this also shows that SKIN from the first run does not carry over.
  Result s = run("#ifdef SKIN\nfloat skin;\n#endif\nfloat after;\n");
  ASSERT_TRUE(s.ok);
  EXPECT_FALSE(s.has("skin"));
  EXPECT_TRUE(s.has("float after;"));
}

TEST_F(SlPreprocessor, IncludesResolveUnderTheFolder)
{
  // The last line has no line end on purpose: the include that follows must still start on a line
  // of its own.
  tmp.write("common.h", "#define COMMON 1\n\nfloat from_common;");
  tmp.write("lib/light.h", "float from_light;\n");
  tmp.write("fallback.h", "float from_fallback;\n");
  // There is no folder named missing, so the third include is found only by its bare file name in
  // the root. The fourth reduces to common.h, which is then read a second time; defining COMMON
  // again with the same body must draw no message.
  Result r = run("#include \"common.h\"\n#include \"lib/light.h\"\n#include \"missing/fallback.h\"\n"
                 "#include \"./lib/../common.h\"\nfloat c = COMMON;\n");
  ASSERT_TRUE(r.ok) << r.all_messages();
  EXPECT_TRUE(r.has("float from_common;"));
  EXPECT_TRUE(r.has("float from_light;"));
  EXPECT_TRUE(r.has("float from_fallback;"));
  EXPECT_TRUE(r.has("float c =  1 ;")) << r.text;
  // The line directives name the files as included, so messages point at them.
  EXPECT_TRUE(r.has("#line 1 \"lib/light.h\"")) << r.text;
  EXPECT_TRUE(r.messages.empty()) << r.all_messages();
}

TEST_F(SlPreprocessor, IncludesOutsideTheFolderAreRefused)
{
  support::TempDir outside;
  outside.write("secret.h", "float secret;\n");
  tmp.write("inner/ok.h", "float ok;\n");
  // The root is the inner folder, so even the rest of the test's own temp folder counts as
  // outside.
  std::string root = tmp / "inner";
  std::string absolute = outside / "secret.h";
  // In order: an absolute path, a climb to the other temp folder (two levels up from inner, then
  // its last path part), a climb to a name that does exist in the root, a missing file, and an
  // absolute path in angle brackets. The third shows that the search by bare file name does not
  // rescue a path that leaves the root.
  const std::string sources[] = {
    "#include \"" + absolute + "\"\n",
    "#include \"../../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.h\"\n",
    "#include \"../ok.h\"\n",
    "#include \"nothing.h\"\n",
    "#include </etc/passwd>\n",
  };
  for (const auto& source : sources) {
    Result r = run(source, {}, root.c_str());
    EXPECT_FALSE(r.ok) << source;
    EXPECT_FALSE(r.has("secret")) << source;
    EXPECT_NE(r.all_messages().find("Can't open include file"), std::string::npos) << source << r.all_messages();
  }
  // The same root still serves its own file, so the refusals above do not come from a wrong root.
  Result fine = run("#include \"ok.h\"\n", {}, root.c_str());
  EXPECT_TRUE(fine.ok) << fine.all_messages();
  EXPECT_TRUE(fine.has("float ok;"));
}

TEST_F(SlPreprocessor, ErrorsReachTheCollectorAndRunsAreIndependent)
{
  Result bad = run("#error stop here\nfloat x;\n");
  EXPECT_FALSE(bad.ok);
  ASSERT_FALSE(bad.messages.empty());
  EXPECT_NE(bad.all_messages().find("stop here"), std::string::npos);
  // Calling back() needs a non-empty string, so this also relies on no message being empty.
  for (auto& m : bad.messages) EXPECT_EQ(m.back(), '\n');
  // A failed run must leave neither its error state nor its text behind for the next one.
  Result good = run("float y;\n");
  EXPECT_TRUE(good.ok);
  EXPECT_TRUE(good.messages.empty());
  EXPECT_TRUE(good.has("float y;"));
  EXPECT_FALSE(good.has("float x;"));
}

// Keeps errors and warnings apart. Unlike sltest::Collector it does not register itself as the
// message buffer, so it has to be handed to mcpp_run directly.
class SplitCollector : public sl::MessageCollector {
public:
  void add_error(const char* text) override { errors.emplace_back(text); }
  void add_warning(const char* text) override { warnings.emplace_back(text); }
  std::vector<std::string> errors, warnings;
};

TEST_F(SlPreprocessor, DiagnosticsArriveWholeAndClassified)
{
  sl::mcpp_set_input_name("leaf.sl");
  SplitCollector bad;
  sl::Text out;
  const std::string source = "float a;\n#if 1 junk\n#endif\n";
  EXPECT_FALSE(sl::mcpp_run(source.data(), source.size(), tmp.path().c_str(), nullptr, 0, &out, &bad));
  ASSERT_FALSE(bad.errors.empty());
  // One entry per diagnostic: the head with the file as written, the message and the quoted line together.
  EXPECT_EQ(bad.errors[0].find("leaf.sl:2: error: "), 0u) << bad.errors[0];
  EXPECT_NE(bad.errors[0].find("junk"), std::string::npos);
  // The source line is quoted inside the same entry, indented by four spaces.
  EXPECT_NE(bad.errors[0].find("\n    #if 1 junk\n"), std::string::npos) << bad.errors[0];
  for (auto& e : bad.errors) {
    EXPECT_EQ(e.back(), '\n');
    // An entry that starts with a space or a line end would be the tail of a diagnostic that was
    // split in two.
    EXPECT_NE(e[0], ' ') << e;
    EXPECT_NE(e[0], '\n') << e;
  }
  EXPECT_TRUE(bad.warnings.empty());

  sl::mcpp_set_input_name(nullptr);
}

TEST_F(SlPreprocessor, RefusedOptionsFailTheRunWithoutHarm)
{
  // The library keeps lists from run to run; a run that stops on its options must not trip over them.
  for (int round = 0; round < 2; ++round) {
    // In the second round this run follows two that stopped on their options, which is where
    // damaged lists would show.
    Result good = run("float a;\n");
    EXPECT_TRUE(good.ok) << good.all_messages();
    Result bad = run("float a;\n", {"-W1"});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.all_messages().find("Incorrect option -W1"), std::string::npos) << bad.all_messages();
    // A -D without a macro name is refused as well.
    Result lone = run("float a;\n", {"-D"});
    EXPECT_FALSE(lone.ok);
  }
  // Defines and expands a macro once more, so the macro handling is exercised after the failures
  // and not just plain text.
  Result after = run("#define B 2\nfloat b = B;\n");
  EXPECT_TRUE(after.ok) << after.all_messages();
  EXPECT_TRUE(after.has("float b =  2 ;")) << after.text;
}

// The library loses a few blocks in every run (normalised paths, an include's name as written) and
// has no call that frees them: what a run left is freed at the end of the next, so the blocks held
// between runs do not grow, whether runs succeed, stop on an error or on their options (the sanitizer
// tree's leak check at exit looks at the whole).
TEST_F(SlPreprocessor, RunsDoNotPileUpTheLibrarysHeap)
{
  tmp.write("common.h", "#define COMMON 1\nfloat from_common;\n");
  // This path climbs out of lib but stays under the root, so the nested include goes through path
  // normalisation.
  tmp.write("lib/light.h", "#include \"../common.h\"\nfloat from_light;\n");
  // One source for each way a run can end: success with nested includes, a missing include, an
  // #error, and a refused option.
  const struct {
    const char* source;
    std::vector<const char*> args;
    bool ok;
  } runs[] = {
      {"#include \"common.h\"\n#include \"lib/light.h\"\nfloat c = COMMON;\n", {"-DX=1"}, true},
      {"#include \"missing.h\"\nfloat a;\n", {}, false},
      {"#error stop\n", {}, false},
      {"float a;\n", {"-W1"}, false},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.source);
    // held[0] is not compared, because the run before it had a different source or there was none.
    // From held[1] on, each run follows one of the same source, so the counts must be equal.
    std::vector<size_t> held;
    for (int i = 0; i < 6; ++i) {
      Result got = run(r.source, r.args);
      EXPECT_EQ(got.ok, r.ok) << got.all_messages();
      held.push_back(sl::mcpp_heap_blocks());
    }
    // The second run and later hold as many as the one before them.
    for (size_t i = 2; i < held.size(); ++i) EXPECT_EQ(held[i], held[1]) << i;
    // Equal counts could still be large, so this also puts a ceiling on them.
    EXPECT_LT(held.back(), 64u);
  }
}

TEST_F(SlPreprocessor, TextPassesUnchanged)
{
  // The percent signs would be read as conversions if the library's output were ever used as a
  // format string.
  Result r = run("float a%b; // 100% \"%s\"\nfloat c;");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.has("float a%b;")) << r.text;
  EXPECT_TRUE(r.has("float c;"));
  EXPECT_TRUE(r.messages.empty()) << r.all_messages(); // no complaint about the missing last line end
}

TEST_F(SlPreprocessor, InputNameAppearsInLineDirectives)
{
  sl::mcpp_set_input_name("water.sl");
  tmp.write("a.h", "float a;\n");
  Result r = run("#include \"a.h\"\nfloat b;\n");
  // Reset before the first ASSERT, which leaves the test on failure and would otherwise leave the
  // name set for later tests.
  sl::mcpp_set_input_name(nullptr);
  ASSERT_TRUE(r.ok) << r.all_messages();
  EXPECT_TRUE(r.has("#line 1 \"water.sl\"")) << r.text;
  EXPECT_TRUE(r.has("#line 2 \"water.sl\"")) << r.text;
  EXPECT_STREQ(sl::mcpp_input_name(), "<input>");
}

TEST_F(SlPreprocessor, ArgumentListIsExact)
{
  Result plain = run("float a;\n");
  ASSERT_TRUE(plain.ok);
  // With no options the list is the program name, the warning level as one string with a space in
  // it, and the input name.
  ASSERT_EQ(sl::mcpp_last_argument_count(), 3);
  EXPECT_STREQ(sl::mcpp_last_argument(0), "<mcpp>");
  EXPECT_STREQ(sl::mcpp_last_argument(1), "-W 2");
  EXPECT_STREQ(sl::mcpp_last_argument(2), "<input>");

  sl::mcpp_set_input_name("rock.sl");
  Result two = run("float a;\n", {"-DA=1", "-DB"});
  ASSERT_TRUE(two.ok);
  // The caller's two options go between the warning level and the input name, in the order given:
  // 3 + 2 = 5.
  ASSERT_EQ(sl::mcpp_last_argument_count(), 5);
  EXPECT_STREQ(sl::mcpp_last_argument(2), "-DA=1");
  EXPECT_STREQ(sl::mcpp_last_argument(3), "-DB");
  EXPECT_STREQ(sl::mcpp_last_argument(4), "rock.sl");
  sl::mcpp_set_input_name(nullptr);
}

TEST_F(SlPreprocessor, IncludeLinesKeepTheirNumbers)
{
  // Empty lines and a last line without its end must neither shift lines nor draw a warning.
  tmp.write("gaps.h", "float a;\n\n\n\nfloat b;");
  Result r = run("#include \"gaps.h\"\nfloat c;\n");
  ASSERT_TRUE(r.ok) << r.all_messages();
  EXPECT_TRUE(r.messages.empty()) << r.all_messages();
  size_t a = r.text.find("float a;"), b = r.text.find("float b;"), c = r.text.find("float c;");
  // The substr below needs valid positions, so a missing piece has to stop the test here.
  ASSERT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos) << r.text;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // Lines of gaps.h as the translator's lexer will count them: b sits on line 5.
  std::string between = r.text.substr(a, b - a);
  size_t newlines = std::count(between.begin(), between.end(), '\n');
  bool directive = between.find("#line 5") != std::string::npos;
  EXPECT_TRUE(newlines == 4 || directive) << r.text;
}

// Serves a single file, virtual.h, from memory and counts how often it is loaded.
class MapResolver : public sl::IncludeResolver {
public:
  bool exists(const char* path) override { return std::string(path) == "virtual.h"; }
  bool load(const char* path, char** data, size_t* size) override
  {
    if (!exists(path)) return false;
    static const char text[] = "float from_memory;\n";
    *data = static_cast<char*>(mem::tmp_mem().alloc(sizeof(text)));
    // Copies 20 bytes, the 19 characters and the terminator, while the reported size is 19.
    memcpy(*data, text, sizeof(text));
    *size = sizeof(text) - 1;
    ++loads;
    return true;
  }
  // Counts successful loads only; exists() queries and refused paths leave it alone.
  int loads = 0;
};

// Records the open-file table as the library opens each nested include.
class NestingResolver : public sl::IncludeResolver {
public:
  bool exists(const char* path) override { return text(path) != nullptr; }
  bool load(const char* path, char** data, size_t* size) override
  {
    const char* t = text(path);
    if (!t) return false;
    // Takes a copy of the handles, because the table changes as files open and close during the
    // run.
    std::vector<uint32_t> handles;
    for (const sl::McppFile& f : sl::mcpp_files) handles.push_back(f.handle);
    seen.push_back(handles);
    *size = strlen(t);
    *data = static_cast<char*>(mem::tmp_mem().alloc(*size + 1));
    memcpy(*data, t, *size + 1);
    return true;
  }
  // The whole in-memory file set; null means the path is unknown, which both exists() and load()
  // rely on.
  static const char* text(const char* path)
  {
    std::string p(path);
    if (p == "outer.h") return "#include \"inner.h\"\nfloat outer;\n";
    if (p == "inner.h") return "float inner;\n";
    if (p == "last.h") return "float last;\n";
    return nullptr;
  }
  std::vector<std::vector<uint32_t>> seen;
};

TEST_F(SlPreprocessor, OpenFilesTableAndHandles)
{
  NestingResolver resolver;
  sl::mcpp_set_include_resolver(&resolver);
  Result r = run("#include \"outer.h\"\n#include \"last.h\"\nfloat main_text;\n");
  sl::mcpp_set_include_resolver(nullptr);
  ASSERT_TRUE(r.ok) << r.all_messages();
  EXPECT_TRUE(r.has("float inner;") && r.has("float outer;") && r.has("float last;") && r.has("float main_text;"));
  // Each load sees the files open before it: the main input (4096), then outer.h (4096 + 32) while inner.h
  // opens; outer.h is closed again before last.h.
  ASSERT_GE(resolver.seen.size(), 3u);
  std::vector<std::vector<uint32_t>> opened;
  // Merges equal neighbours, so loading one file twice in a row does not count as a new state. The
  // states for outer.h and last.h are equal too, but the one for inner.h lies between them and
  // keeps them apart.
  for (auto& s : resolver.seen)
    if (opened.empty() || opened.back() != s) opened.push_back(s);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], (std::vector<uint32_t>{4096}));
  EXPECT_EQ(opened[1], (std::vector<uint32_t>{4096, 4128}));
  EXPECT_EQ(opened[2], (std::vector<uint32_t>{4096}));
  // The table must be empty again once the run is over.
  EXPECT_EQ(sl::mcpp_files.count(), 0u);
}

TEST_F(SlPreprocessor, ResolverCanBeReplaced)
{
  MapResolver resolver;
  sl::mcpp_set_include_resolver(&resolver);
  Result r = run("#include \"virtual.h\"\n");
  sl::mcpp_set_include_resolver(nullptr);
  ASSERT_TRUE(r.ok) << r.all_messages();
  EXPECT_TRUE(r.has("float from_memory;"));
  EXPECT_EQ(resolver.loads, 1);
}

TEST(SlIncludeResolver, Normalize)
{
  // Backslashes count as separators, so a leading one makes a path absolute. Each ".." removes one
  // earlier part: "lib/../a.h" leaves "a.h", while "lib/../../a.h" has nothing left to remove and
  // is refused. "lib/.." is refused too, as no file name remains.
  struct Case {
    const char* path;
    const char* normal; // null: refused
  } cases[] = {
    {"a.h", "a.h"},           {"lib/a.h", "lib/a.h"},      {"lib\\a.h", "lib/a.h"},  {"./lib//a.h", "lib/a.h"},
    {"lib/../a.h", "a.h"},    {"../a.h", nullptr},         {"lib/../../a.h", nullptr}, {"/etc/passwd", nullptr},
    {"\\share\\a.h", nullptr}, {"C:/a.h", nullptr},        {"", nullptr},            {"lib/..", nullptr},
  };
  for (auto& c : cases) {
    char out[256];
    bool ok = sl::FolderIncludeResolver::normalize(c.path, out, sizeof(out));
    EXPECT_EQ(ok, c.normal != nullptr) << c.path;
    // A path accepted against expectation has already failed above and has no expected text to
    // compare with.
    if (ok && c.normal) {
      EXPECT_STREQ(out, c.normal) << c.path;
    }
  }
}

TEST(SlMcppCapture, OutputHooks)
{
  sltest::Collector collector;
  sl::mcpp_output.clear();
  // With no target set, messages must vanish. The collector is registered as the translator's
  // message buffer, so it would show any that took that way instead.
  sl::mcpp_messages = nullptr;
  // The last argument picks the destination: 0 is the captured output, 1 the messages, and 2 is
  // dropped.
  sl::mcpp_output_text("50%d done", 0);
  std::string big(5000, 'x');
  sl::mcpp_output_text(big.c_str(), 0);
  sl::mcpp_output_char('!', 0);
  sl::mcpp_output_char('?', 1);
  sl::mcpp_output_text("dropped", 2);
  sl::mcpp_output_text("no log", 1);
  EXPECT_TRUE(collector.messages.empty());
  // Builds the string from pointer and size, so it does not depend on a terminator in the buffer.
  auto captured = [] { return std::string(reinterpret_cast<const char*>(sl::mcpp_output.data()), sl::mcpp_output.size()); };
  EXPECT_EQ(captured(), "50%d done" + big + "!");

  // Formatted text is never cut, however long; formatted messages are.
  sl::mcpp_output.clear();
  std::string wide(3000, 'w');
  // Here the destination comes first, as the values to format follow at the end.
  sl::mcpp_output_format(0, "<%s>", wide.c_str());
  EXPECT_EQ(captured(), "<" + wide + ">");
  sl::mcpp_output_format(2, "%s", "dropped");
  // 3000 letters plus the two brackets; the dropped text added nothing.
  EXPECT_EQ(sl::mcpp_output.size(), 3002u);

  sl::mcpp_messages = &collector;
  sl::mcpp_output_text("first", 1);
  sl::mcpp_output_format(1, "second %d", 2);
  // A single character sent to the messages is ignored even with a collector set, which is why
  // only two messages arrive.
  sl::mcpp_output_char('c', 1);
  // The collector is a local object, so the global pointer has to be cleared before the test
  // returns.
  sl::mcpp_messages = nullptr;
  ASSERT_EQ(collector.messages.size(), 2u);
  EXPECT_EQ(collector.messages[0], "first\n");
  EXPECT_EQ(collector.messages[1], "second 2\n");
}

} // namespace
