/*
 * Checks the strings that describe the machine, the process and the build. Expected texts are
 * fixed where the platform settles them, such as "Linux", while the ids are worked out in the test
 * from the same host and user names. The title id is state shared by the whole process, so its
 * test runs in a fixed order: the default first, then two changes, then back to the default.
 */
#include "Core/core_SystemInfo.h"
#include "Core/core_Hash.h"
#include "Platform/os/os_SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

TEST(SystemInfo, FeatureTextKeepsOnePlacePerFeature)
{
  struct Case {
    uint32_t bits;
    // The three blanks between places are written whether or not a feature is present, so 0 gives
    // three blanks and a missing SSE3 leaves one at the end.
    const char* text;
  } cases[] = {
      {os::CpuMMX | os::CpuSSE | os::CpuSSE2 | os::CpuSSE3, "MMX SSE SSE2 SSE3"},
      {os::CpuMMX | os::CpuSSE | os::CpuSSE2, "MMX SSE SSE2 "},
      {os::CpuSSE3, "   SSE3"},
      {0, "   "},
  };
  for (const Case& c : cases) {
    char out[64];
    SystemInfo::format_features(c.bits, out, sizeof out);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(SystemInfo, QueryFillsEveryField)
{
  SystemInfo info;
  // Filling with 'x' leaves no terminator behind, so a field that query skipped would show up.
  std::memset(static_cast<void*>(&info), 'x', sizeof info);
  SystemInfo::query(info);
  EXPECT_STREQ(info.os_name, "Linux");
  EXPECT_NE(std::strstr(info.extra, "kernel "), nullptr) << info.extra;
#if defined(__x86_64__)
  EXPECT_NE(info.cpu_name[0], 0);
  // 13 is the length of "MMX SSE SSE2 "; these belong to the x86-64 baseline, while SSE3 may be
  // absent.
  EXPECT_EQ(std::strncmp(info.cpu_features, "MMX SSE SSE2 ", 13), 0) << info.cpu_features;
#endif
  for (const char* field : {info.os_name, info.extra, info.cpu_name, info.cpu_features})
    EXPECT_LT(std::strlen(field), 64u + 64u);
}

TEST(SystemInfo, CommandLineIsTheProcessText)
{
  const char* text = get_command_line();
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::strstr(text, "core_tests"), nullptr) << text;
  // Compares the addresses, not the characters.
  EXPECT_EQ(get_command_line(), text); // made once
}

TEST(BuildInfo, IdsAreStableHashesOfTheNames)
{
  char host[256] = "", user[256] = "";
  os::host_name(host, sizeof host);
  os::user_name(user, sizeof user);
  char expected[64];
  std::snprintf(expected, sizeof expected, "pc-%x", calc_hash(host));
  EXPECT_STREQ(BuildInfo::computer_id(), expected);
  std::snprintf(expected, sizeof expected, "usr-%x", calc_hash(user));
  EXPECT_STREQ(BuildInfo::user_id(), expected);
  EXPECT_STREQ(BuildInfo::os_name(), "Linux");
  EXPECT_NE(std::strstr(BuildInfo::program_path(), "core_tests"), nullptr);
}

TEST(BuildInfo, TitleIdFromBuildConstantsAndFromTheGame)
{
  struct Case {
    const char* internal_name;
    const char* special_build;
    const char* title;
  } cases[] = {
      {"", "", "TITLEID.0"},
      {nullptr, nullptr, "TITLEID.0"},
      {" ", "\t", "TITLEID.0"},
      {"Quill Wind", "", "QuillWind"},
      {"", "nightly 7", "nightly7"},
      {"QW", "rc 2", "QW.rc2"},
      {"AVeryLongInternalNameOfTheBuild", "x", "AVeryLongInternalNameOfTheB"},
  };
  for (const Case& c : cases) {
    // Holds 27 characters at most: the longest row is cut inside "Build", and its ".x" is lost.
    FixedString<27> id;
    BuildInfo::default_title_id(c.internal_name, c.special_build, id);
    EXPECT_STREQ(id.c_str(), c.title);
  }

  // This build sets neither constant.
  EXPECT_STREQ(BuildInfo::title_id(), "TITLEID.0");
  EXPECT_FALSE(BuildInfo::has_title_id());
  BuildInfo::set_title_id("Quillwind", 1);
  EXPECT_STREQ(BuildInfo::title_id(), "Quillwind.1");
  EXPECT_TRUE(BuildInfo::has_title_id());
  BuildInfo::set_title_id("abcdefghijklmnopqrstuvwxyz0123", 42); // 30 characters
  EXPECT_STREQ(BuildInfo::title_id(), "abcdefghijklmnopqrstuvwxyz0");
  BuildInfo::set_title_id("TITLEID", 0);
  EXPECT_FALSE(BuildInfo::has_title_id());
}
