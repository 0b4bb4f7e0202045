// The command-line tool: the same translation as the library, and the first error with its file and line.
#include "sl_TestSupport.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef SL_SLC
namespace {

namespace fs = std::filesystem;

using support::read_file;

// Holds the tool's exit status, or -1 when it did not exit normally, with both output streams.
struct ToolRun {
  int rc;
  std::string out, err;
};

// The arguments are pasted unquoted into a shell command, so paths must hold no spaces or shell
// characters. Each call overwrites the same two capture files, and their text is read back before
// returning.
ToolRun slc(const support::TempDir& tmp, const std::string& args)
{
  std::string out = tmp / "slc.out", err = tmp / "slc.err";
  std::string command = std::string(SL_SLC) + " " + args + " > " + out + " 2> " + err;
  int rc = std::system(command.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, tmp.read("slc.out"), tmp.read("slc.err")};
}

TEST(SlcTool, TranslatesLikeTheLibrary)
{
  support::TempDir tmp;
  fs::path programs = fs::path(SL_CORPUS_DIR) / "programs";
  // Preprocessing with defines and includes found next to the source, both printers.
  std::string source = (programs / "preprocess.sl").string();
  // The expected results are stored files and must match exactly, line directives included.
  ToolRun hlsl = slc(tmp, "-vs -lines -D SKINNED=1 -D BONES=4 " + source);
  EXPECT_EQ(hlsl.rc, 0) << hlsl.err;
  EXPECT_EQ(hlsl.out, read_file(programs / "preprocess.hlsl"));
  ToolRun cg = slc(tmp, "-cg -vs -lines -D SKINNED=1 -D BONES=4 " + source);
  EXPECT_EQ(cg.rc, 0) << cg.err;
  EXPECT_EQ(cg.out, read_file(programs / "preprocess.cg"));
  // With -o the translation goes to the named file, so that file is compared instead of the
  // standard output.
  ToolRun to_file = slc(tmp, "-fs -lines -o " + (tmp / "t.hlsl") + " " + (programs / "textures.sl").string());
  EXPECT_EQ(to_file.rc, 0) << to_file.err;
  EXPECT_EQ(tmp.read("t.hlsl"), read_file(programs / "textures.hlsl"));
}

TEST(SlcTool, PrintsTheFirstErrorAndFails)
{
  support::TempDir tmp;
  tmp.write("bad.sl", "float4 main() : COLOR\n{\n    return x + y;\n}\n");
  ToolRun r = slc(tmp, tmp / "bad.sl");
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err, "bad.sl(3) : undeclared identifier 'x'\n");

  tmp.write("entry.sl", "float4 other() : COLOR { return 1; }\n");
  // This source parses, so the error concerns the whole program and carries no file or line.
  ToolRun e = slc(tmp, "-e main " + (tmp / "entry.sl"));
  EXPECT_EQ(e.rc, 1);
  EXPECT_EQ(e.err, "can't find entry-point function named \"main\"\n");

  ToolRun usage = slc(tmp, "-x");
  // Wrong usage exits with 2, to be told apart from a failed translation, which exits with 1.
  EXPECT_EQ(usage.rc, 2);
  EXPECT_NE(usage.err.find("usage: slc"), std::string::npos);
}

} // namespace
#endif
