/*
 * Checks which folder is chosen for the user's state from the environment variables, and what is
 * left in the buffer when there is none or it does not fit. The variables belong to the whole
 * process, so each test holds a SavedEnv for those it changes.
 */
#include "Platform/os/os_StateFolder.h"
#include "tests/support/support_Env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(StateFolder, PrefersAnAbsoluteXdgValueThenHome)
{
  support::SavedEnv env{"XDG_STATE_HOME", "HOME"};
  struct Case {
    const char* xdg;
    const char* home;
    const char* folder; // null: none
  } cases[] = {
      {"/s/state", "/h", "/s/state/tarnis"},
      {nullptr, "/h", "/h/.local/state/tarnis"},
      {"relative/state", "/h", "/h/.local/state/tarnis"},
      {"", "/h", "/h/.local/state/tarnis"},
      {nullptr, "relative-home", nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    if (c.xdg) setenv("XDG_STATE_HOME", c.xdg, 1); else unsetenv("XDG_STATE_HOME");
    if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
    // Filled beforehand, so a failure that leaves the buffer untouched shows: it must come back
    // empty.
    char buf[256] = "stale";
    EXPECT_EQ(os::user_state_folder(buf, sizeof buf), c.folder != nullptr);
    EXPECT_STREQ(buf, c.folder ? c.folder : "");
  }
}

TEST(StateFolder, APathThatDoesNotFitIsRefused)
{
  support::SavedEnv env{"XDG_STATE_HOME"};
  setenv("XDG_STATE_HOME", "/0123456789", 1);
  // The size of the literal counts its closing null: 18 characters and 1, so 19 bytes just fit and
  // 18 do not.
  char exact[sizeof "/0123456789/tarnis"];
  EXPECT_TRUE(os::user_state_folder(exact, sizeof exact));
  char small[sizeof exact - 1];
  EXPECT_FALSE(os::user_state_folder(small, sizeof small));
  EXPECT_STREQ(small, "");
}
