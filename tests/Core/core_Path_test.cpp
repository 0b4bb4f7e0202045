/*
 * Runs the path helpers through tables of inputs and expected results: normalising, splitting,
 * comparing, absolute-path detection and wildcard matching. Several tests also feed their inputs
 * to the 16-bit form, so that both forms stay in step. The last tests cover a path object of
 * limited length, whose set and join normalise their text, and a helper that keeps equal paths
 * from entering a list twice.
 */
#include "Core/core_Path.h"
#include "Core/core_PathName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// normalize_path edits its buffer in place, so the literal is copied first. The buffer's full size
// is passed as capacity, which leaves room for the separator that "C:dir" gains.
std::string normalized(const char* in, char sep = '/')
{
  char buf[300];
  std::snprintf(buf, sizeof buf, "%s", in);
  StringUtil::normalize_path(buf, sep, sizeof buf);
  return buf;
}

TEST(NormalizePath, Table)
{
  // In "a/b/c/../../d" the first ".." removes c and the second removes b, leaving "a/d"; in
  // "a/../../b" the second finds nothing to remove and stays. Leading slashes and drives do not
  // follow one simple rule: "/a" loses its slash while "/usr/share/x" keeps it, and "C:dir" gains
  // one while "C:a" does not.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  \"a\\b//c\"  ", "a/b/c"},
      {"a/b/../c", "a/c"},
      {"b/../c", "c"},
      {"../x/y", "../x/y"},
      {"/../x", "/../x"},
      {"/../../x", "/../../x"}, // ".." does not cancel ".."
      {"a/b/c/../../d", "a/d"},
      {"a/../../b", "../b"},
      {"a/b/..", "a"},
      {"a/./b", "a/b"},
      {"a/.", "a"},
      {"./a", "a"},
      {"././a", "a"},
      {".hidden", ".hidden"},          // a leading dot is part of the name
      {".config/x", ".config/x"},
      {"a/.hidden/b", "a/.hidden/b"},
      {"..", ".."},
      {"/dev/data/", "/dev/data"},
      {"/usr/share/x", "/usr/share/x"},
      {"//x", "x"},
      {"/a", "a"},
      {"C:dir", "C:/dir"},
      {"C:", "C:"},
      {"C:a", "C:a"},
      {"C:\\data\\..\\x", "C:/x"},
      {"C:/../x", "C:/../x"},
      {"data\\maps\\", "data/maps"},
      {" \t\r\n", ""},
      {"", ""},
      {"\"\"", ""},
      {"\"a", "\"a"}, // a lone quote stays
  };
  for (const Case& c : cases) EXPECT_EQ(normalized(c.in), c.out) << c.in;
  EXPECT_EQ(normalized("a/b//c", '\\'), "a\\b\\c");
  StringUtil::normalize_path(nullptr, '/');
}

TEST(NormalizePath, DriveSeparatorNeedsRoom)
{
  char exact[] = "C:dir"; // no room for the inserted '/'
  StringUtil::normalize_path(exact, '/');
  EXPECT_STREQ(exact, "C:dir");
  // "C:/dir" needs 7 bytes with its terminator: one more than the array above holds, but within
  // these 8.
  char roomy[8] = "C:dir";
  StringUtil::normalize_path(roomy, '/', sizeof roomy);
  EXPECT_STREQ(roomy, "C:/dir");
}

TEST(NormalizePath, WideFormMatchesNarrow)
{
  const char* ins[] = {"  \"a\\b//c\"  ", "a/b/../c", ".hidden", "./a", "/dev/data/", "C:dir", "x/./y/.."};
  for (const char* in : ins) {
    char16_t w[64];
    size_t n = 0;
    for (; in[n]; ++n) w[n] = char16_t(in[n]);
    // The array starts uninitialised, so the terminator has to be written by hand.
    w[n] = 0;
    StringUtil::normalize_path_w(w, u'/', 64);
    std::string back;
    for (const char16_t* p = w; *p; ++p) back += char(*p);
    EXPECT_EQ(back, normalized(in)) << in;
  }
}

TEST(SplitPath, DirectoryAndName)
{
  // The cut is at the last separator of either kind, and that separator is dropped. One at the
  // very start does not count: "/file" is all name.
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {
      {"file", "", "file"},
      {"/file", "", "/file"},
      {"", "", ""},
      {"a/b/c.tc", "a/b", "c.tc"},
      {"a\\b", "a", "b"},
      {"dir/", "dir", ""},
  };
  for (const Case& c : cases) {
    Array<char> dir, name;
    StringUtil::split_path(c.path, &dir, &name);
    EXPECT_STREQ(dir.begin(), c.dir) << c.path;
    EXPECT_STREQ(name.begin(), c.name) << c.path;
    FixedWString<4096> wd, wn;
    std::u16string w(c.path, c.path + std::strlen(c.path));
    StringUtil::split_path_w(w.c_str(), &wd, &wn);
    EXPECT_EQ(wd.length(), std::strlen(c.dir)) << c.path;
    EXPECT_EQ(wn.length(), std::strlen(c.name)) << c.path;
  }
  Array<char> only;
  StringUtil::split_path("x/y", nullptr, &only);
  EXPECT_STREQ(only.begin(), "y");
}

TEST(SplitExt, BaseAndExtension)
{
  // Only the last dot splits, so "a.b.c" gives "a.b" and "c". A leading dot counts as well, which
  // leaves ".tc" with an empty base.
  struct Case {
    const char* name;
    const char* base;
    const char* ext;
  } cases[] = {
      {"a.b.c", "a.b", "c"}, {"noext", "noext", ""}, {"x.", "x", ""}, {".tc", "", "tc"}, {"", "", ""},
  };
  for (const Case& c : cases) {
    Array<char> base, ext;
    StringUtil::split_ext(c.name, &base, &ext);
    EXPECT_STREQ(base.begin(), c.base) << c.name;
    EXPECT_STREQ(ext.begin(), c.ext) << c.name;
  }
}

TEST(PathEqual, Table)
{
  // Case and the kind of separator make no difference, and one trailing separator is ignored. Two
  // are not: "data/maps//" differs from "data/maps".
  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {"Data/Maps", "data\\maps\\", true},
      {"data/maps", "data/maps//", false},
      {"data/maps", "data/maps", true},
      {"data/map", "data/maps", false},
      {"a/", "a", true},
      {"", "/", true},
      {"", "", true},
      {"a", "b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtil::path_equal(c.a, c.b), c.equal) << c.a << " | " << c.b;
    EXPECT_EQ(StringUtil::path_equal(c.b, c.a), c.equal) << c.b << " | " << c.a;
  }
}

TEST(IsAbsolutePath, Table)
{
  // A single letter before the colon is a drive, so "c:" passes and "1:/x" fails. Longer prefixes
  // are not all accepted: "game:/x" passes, "gam:" does not.
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"/usr/share", true},   {"/dev/x", true},       {"/APP_HOME/x", true}, {"C:/x", true},
      {"c:", true},           {"\\\\?\\D:\\x", true}, {"HOST0:x", true},     {"ux0:data", true},
      {"app0:", true},        {"game:/x", true},      {"data/x", false},     {"", false},
      {"1:/x", false},        {"gam:", false},        {"\\\\?\\1:", false},  {"./x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtil::is_absolute_path(c.path), c.absolute) << c.path;
    std::u16string w(c.path, c.path + std::strlen(c.path));
    EXPECT_EQ(StringUtil::is_absolute_path_w(w.c_str()), c.absolute) << c.path;
  }
  EXPECT_FALSE(StringUtil::is_absolute_path(nullptr));
  EXPECT_FALSE(StringUtil::is_absolute_path_w(nullptr));
}

TEST(WildcardMatch, Table)
{
  struct Case {
    // If the star in "*.tc" stops before the first ".tc" of "a.tc.tc", another ".tc" is left over;
    // it must take in "a.tc" for the pattern's tail to meet the end of the text.
    const char *pattern, *text;
    bool match;
  } cases[] = {
      {"*.tc", "a.tc", true},
      {"*.tc", "a.tc.tc", true}, // needs a second try of the star
      {"*a", "aba", true},
      {"a*", "a", true},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*.TC", "a.tc", false}, // case-sensitive
      {"?", "?", true},        // only '*' is special
      {"?", "a", false},
      {"**x", "abx", true},
      {"a*a*a", "aaaa", true},
      {"*ab*ab", "xabyab", true},
      {"*ab*ab", "xabyba", false},
  };
  for (const Case& c : cases) EXPECT_EQ(StringUtil::wildcard_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  std::string long_text(5000, 'a');
  EXPECT_TRUE(StringUtil::wildcard_match("*a*a*a*", long_text.c_str()));
  EXPECT_FALSE(StringUtil::wildcard_match("*b", long_text.c_str()));
}

TEST(PathName, SetJoinFormat)
{
  PathName p;
  EXPECT_STREQ(p.c_str(), "");
  p.set("data\\maps\\");
  EXPECT_STREQ(p.c_str(), "data/maps");
  EXPECT_EQ(p.length(), 9u);
  p.join("base/", "./x.tc");
  EXPECT_STREQ(p.c_str(), "base/x.tc");
  // An empty directory adds no separator, whereas a null one, as below, leaves the path as it was.
  p.join("", "only");
  EXPECT_STREQ(p.c_str(), "only");
  p.join(nullptr, "ignored");
  EXPECT_STREQ(p.c_str(), "only");
  p.join(p.c_str(), "sub"); // its own text as a part
  EXPECT_STREQ(p.c_str(), "only/sub");
  p.format("%s/%03d.tc", "lvl", 7);
  EXPECT_STREQ(p.c_str(), "lvl/007.tc");
  p.set(nullptr);
  EXPECT_EQ(p.length(), 0u);

  // Text that is too long is cut, not refused. The limit is 251 characters for join and set but
  // 250 for format.
  std::string long_dir(400, 'd');
  p.join(long_dir.c_str(), "name");
  EXPECT_EQ(p.length(), 251u);
  p.format("%s", long_dir.c_str());
  EXPECT_EQ(p.length(), 250u);
  p.set(long_dir.c_str());
  EXPECT_EQ(p.length(), 251u);
}

TEST(PathName, AddUniquePath)
{
  Array<PathName> paths;
  // "Data\" equals "data" once case and the trailing separator are disregarded, and "./data"
  // normalises to "data", so only two of the four are added.
  add_unique_path(&paths, "data");
  add_unique_path(&paths, "Data\\");
  add_unique_path(&paths, "data/sub");
  add_unique_path(&paths, "./data");
  ASSERT_EQ(paths.count(), 2u);
  EXPECT_STREQ(paths[1].c_str(), "data/sub");
}

} // namespace
