/*
 * Makes a uniquely named folder under the system's temp path, reaches files by paths relative to
 * it, and for fixtures moves the process into it and back to the folder saved at set-up.
 */
#include "tests/support/support_TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/support_Files.h"

namespace fs = std::filesystem;

namespace support {

TempDir::TempDir()
{
  std::string tmpl = (fs::temp_directory_path() / "tarnis-test-XXXXXX").string();
  // mkdtemp fills in the six X in place, so it needs tmpl's own writable buffer.
  char* made = mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  _path = made;
}

TempDir::~TempDir()
{
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(_path, ec);
}

std::string TempDir::write(const std::string& rel, const std::string& bytes) const
{
  fs::path p = fs::path(_path) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return p.string();
}

std::string TempDir::read(const std::string& rel) const
{
  return read_file((fs::path(_path) / rel).string());
}

bool TempDir::exists(const std::string& rel) const { return fs::exists(fs::path(_path) / rel); }

void InTempDirTest::SetUp()
{
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  _saved = buf;
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
}

// Runs before the tmp member is destroyed, so the process has left the folder by the time it is
// removed.
void InTempDirTest::TearDown() { ASSERT_EQ(chdir(_saved.c_str()), 0); }

std::string InTempDirTest::cwd()
{
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

} // namespace support
