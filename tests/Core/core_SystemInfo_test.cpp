#include "Core/core_SystemInfo.h"
#include "Platform/os/os_SystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SystemInfo, FeatureTextKeepsOnePlacePerFeature)
{
  struct Case {
    uint32_t bits;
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
  std::memset(static_cast<void*>(&info), 'x', sizeof info);
  SystemInfo::query(info);
  EXPECT_STREQ(info.os_name, "Linux");
  EXPECT_NE(std::strstr(info.extra, "kernel "), nullptr) << info.extra;
#if defined(__x86_64__)
  EXPECT_NE(info.cpu_name[0], 0);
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
  EXPECT_EQ(get_command_line(), text); // made once
}
