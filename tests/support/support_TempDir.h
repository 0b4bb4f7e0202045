#pragma once
// A fresh folder per test, removed with everything in it afterwards.
#include <gtest/gtest.h>

#include <string>

namespace support {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return _path; }
  // Path of a file or folder inside the temp folder ("a/b.txt" -> "<tmp>/a/b.txt").
  std::string operator/(const std::string& rel) const { return _path + "/" + rel; }

  // Writes a file (creating folders on the way) and returns its full path.
  std::string write(const std::string& rel, const std::string& bytes) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;

private:
  std::string _path;
};

// A test fixture owning a TempDir.
class TempDirTest : public ::testing::Test {
protected:
  TempDir tmp;
};

// A TempDirTest whose body runs inside the temp folder; the working folder is put back afterwards.
// Fixtures that add their own SetUp or TearDown call these first and last.
class InTempDirTest : public TempDirTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // The process's working folder ("" when it cannot be read).
  static std::string cwd();

private:
  std::string _saved;
};

} // namespace support
