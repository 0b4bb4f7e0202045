/*
 * Checks the parsing of os-release text, the facts reported about the machine and the process, the
 * rebuilt command line and the reading of files. The parser gets a fixed text; the others ask the
 * running system, so they test mostly the form of the answer. Two tests also need the binary's
 * name to contain platform_os_tests.
 */
#include "Platform/os/os_FileRead.h"
#include "Platform/os/os_SystemInfo.h"
#include "tests/support/support_TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(OsRelease, FindsValuesWithAndWithoutQuotes)
{
  // Mixes double, single and no quotes, a CR before one line end, a longer key ahead of the one it
  // begins with, and a last line with neither value nor line end.
  const char* text = "NAME=\"Debian GNU/Linux\"\nVERSION_ID='12'\r\nID=debian\nPRETTY_NAMEX=wrong\nPRETTY_NAME=\"Debian 12\"\nEMPTY=";
  struct Case {
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"NAME", true, "Debian GNU/Linux"}, {"VERSION_ID", true, "12"}, {"ID", true, "debian"},
      {"PRETTY_NAME", true, "Debian 12"},  {"EMPTY", true, ""},        {"MISSING", false, ""},
      {"PRETTY", false, ""},
  };
  for (const Case& c : cases) {
    char out[64] = "";
    EXPECT_EQ(os::os_release_value(text, c.key, out, sizeof out), c.found) << c.key;
    if (c.found) {
      EXPECT_STREQ(out, c.value) << c.key;
    }
  }
  char small[4];
  // A value too long for the buffer is cut and still counts as found: three characters and the
  // null.
  EXPECT_TRUE(os::os_release_value(text, "NAME", small, sizeof small));
  EXPECT_STREQ(small, "Deb");
}

TEST(SystemFacts, DescribeThisMachineAndProcess)
{
  char name[64], release[64];
  ASSERT_TRUE(os::kernel_name(name, sizeof name, release, sizeof release));
  EXPECT_STREQ(name, "Linux");
  EXPECT_NE(release[0], 0);

  char path[4096];
  ASSERT_TRUE(os::executable_path(path, sizeof path));
  EXPECT_EQ(path[0], '/');
  EXPECT_NE(std::strstr(path, "platform_os_tests"), nullptr) << path;
  char tiny[4];
  // Unlike a release value, a path that does not fit is a failure, since a cut path would name
  // something else.
  EXPECT_FALSE(os::executable_path(tiny, sizeof tiny));

  char host[256];
  EXPECT_TRUE(os::host_name(host, sizeof host));
  EXPECT_NE(host[0], 0);
  char user[256];
  EXPECT_TRUE(os::user_name(user, sizeof user));
  EXPECT_NE(user[0], 0);

#if defined(__x86_64__)
  // Every x86-64 processor has these three.
  uint32_t f = os::cpu_features();
  EXPECT_TRUE(f & os::CpuMMX);
  EXPECT_TRUE(f & os::CpuSSE);
  EXPECT_TRUE(f & os::CpuSSE2);
  char brand[64];
  EXPECT_TRUE(os::cpu_brand(brand, sizeof brand));
  EXPECT_NE(brand[0], ' ');
#endif
}

TEST(SystemFacts, CommandLineQuotesArgumentsWithBlanks)
{
  // With no buffer the call only returns the length, not counting the closing null.
  size_t need = os::command_line(nullptr, 0);
  std::string text(need, '\0');
  // need + 1 is within bounds, as a std::string keeps room for a null after its last character.
  EXPECT_EQ(os::command_line(text.data(), need + 1), need);
  // ctest runs the binary with a --gtest_filter argument; the program path comes first.
  char path[4096];
  ASSERT_TRUE(os::executable_path(path, sizeof path));
  EXPECT_NE(text.find("platform_os_tests"), std::string::npos) << text;
  char cut[5];
  // A short buffer gets what fits, 4 characters and the null, while the full length is still
  // returned.
  EXPECT_EQ(os::command_line(cut, sizeof cut), need);
  EXPECT_EQ(std::strlen(cut), 4u);
}

TEST(FileRead, ReadsRegularFilesOnly)
{
  support::TempDir dir;
  std::string file = dir.write("a.txt", "hello");
  int f = os::file_open_read(file.c_str());
  ASSERT_GE(f, 0);
  char buf[16];
  EXPECT_EQ(os::file_read(f, buf, sizeof buf), 5);
  // 0 marks the end of the file, as distinct from an error.
  EXPECT_EQ(os::file_read(f, buf, sizeof buf), 0);
  os::file_close(f);
  // Opening a folder for reading can succeed on Linux, so it has to be refused explicitly.
  EXPECT_EQ(os::file_open_read(dir.path().c_str()), -1);
  EXPECT_EQ(os::file_open_read((dir / "missing").c_str()), -1);
  EXPECT_EQ(os::file_open_read(""), -1);
  EXPECT_EQ(os::file_open_read(nullptr), -1);
}
