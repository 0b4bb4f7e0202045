/*
 * Checks the shader cache and the reader of the binaries it holds. Lookups go by name to an
 * in-memory table first and then to a file in the cache folder; update fills the table, while
 * build writes the source and a binary next to it. The cases cover replaced entries, equal hashes,
 * refused names, building with and without a compiler, and a second process rewriting a file
 * during reads. Compiler and platform are settings shared by the whole process, so the fixture
 * restores them after each case. The last test feeds hand-made bytes to the reader and needs
 * neither device nor folder.
 */
#include "Driver/RHI-Common/rhi_ShaderCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

#include "Core/core_Hash.h"
#include "Core/dbg_MessageLog.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_ShaderCompiler.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"

namespace rhi_ShaderCache_test_local {

std::string bytes_of(const Array<uint8_t>& a) { return std::string(a.begin(), a.end()); }

Array<uint8_t> array_of(const std::string& s)
{
  // Uses temporary memory, so the array is meant for use within one case.
  Array<uint8_t> a(&mem::tmp_mem());
  a.resize(uint32_t(s.size()));
  // memcpy must not be given a null pointer even for zero bytes, and an empty array may have no
  // storage.
  if (!s.empty()) std::memcpy(a.begin(), s.data(), s.size());
  return a;
}

// Wraps the cache lookup for comparison with plain strings. On a miss it returns false and out
// keeps its earlier text, so the cases check the result before they look at the text.
bool find(const char* name, std::string* out)
{
  Array<uint8_t> a(&mem::tmp_mem());
  const bool ok = rhi::ShaderCache::find(name, a);
  if (ok) *out = bytes_of(a);
  return ok;
}

const char* const good_ps = "float4 main(float4 p : SV_Position) : SV_Target0 { return float4(1, 0, 0, 1); }\n";
const char* const bad_ps = "float4 main(float4 p : SV_Position) : SV_Target0 { return undefined_thing; }\n";

// Each case runs in a fresh working folder, with the cache's compiler and platform as the device left them.
class ShaderCacheTest : public support::InTempDirTest {
protected:
  // The folder is entered first, then the device is set up. That set-up installs the compiler, so
  // the pointer may only be saved after it; saved earlier it could be null, and TearDown would
  // then leave later cases without a compiler.
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    _compiler = rhi::ShaderCache::compiler();
  }
  void TearDown() override
  {
    rhi::ShaderCache::set_compiler(_compiler);
    rhi::ShaderCache::set_platform_code(rhi::platformDX11);
    support::InTempDirTest::TearDown();
  }
  rhi::ShaderCompileFn _compiler = nullptr;
};

} // namespace rhi_ShaderCache_test_local
using namespace rhi_ShaderCache_test_local;

TEST_F(ShaderCacheTest, TheTableComesBeforeTheDisk)
{
  // cache_a exists in both places with different text, so the answer shows which one was asked
  // first. cache_b exists only on disk and shows that a miss in the table goes on to the file.
  tmp.write("_shader_cache/pc-dx11/cache_a.bin", "DISK-A");
  tmp.write("_shader_cache/pc-dx11/cache_b.bin", "DISK-B");
  rhi::ShaderCache::update(rhi::programVertex, "cache_a", "TABLE-A", 7);
  std::string got;
  ASSERT_TRUE(find("cache_a", &got));
  EXPECT_EQ(got, "TABLE-A");
  ASSERT_TRUE(find("cache_b", &got));
  EXPECT_EQ(got, "DISK-B");

  // A miss warns once per call and leaves the caller's bytes alone.
  support::CaptureLog log;
  Array<uint8_t> kept = array_of("kept");
  EXPECT_FALSE(rhi::ShaderCache::find("cache_missing", kept));
  EXPECT_EQ(bytes_of(kept), "kept");
  EXPECT_EQ(log.count("shader \"cache_missing\" not found in cache\n"), 1u);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "rhi.ShaderCache", "not found in cache"));
}

TEST_F(ShaderCacheTest, UpdatesReplaceAndFreeTheEarlierCopy)
{
  support::CaptureLog log(5);
  rhi::ShaderCache::update(rhi::programFragment, "cache_twice", "first", 5);
  // Taken after the first update, when one copy is held. The second update stores a new copy and
  // must free the old one, so the number of live blocks stays the same although the size grows
  // from 5 to 7 bytes.
  const int32_t live = rhi::id_mem().stats().live;
  rhi::ShaderCache::update(rhi::programFragment, "cache_twice", "second!", 7);
  EXPECT_EQ(rhi::id_mem().stats().live, live);
  std::string got;
  ASSERT_TRUE(find("cache_twice", &got));
  EXPECT_EQ(got, "second!");
  EXPECT_TRUE(log.contains(LogLevel::Note, "rhi.ShaderCache", "updated bin-shader \"cache_twice\"  size= 7\n"));
  std::string big(12345, 'x');
  rhi::ShaderCache::update(rhi::programVertex, "cache_big", big.data(), uint32_t(big.size()));
  EXPECT_TRUE(log.contains("updated bin-shader \"cache_big\"  size= 12'345\n"));

  // A 300-character name is kept cut to 251 characters and found under the hash of the whole name.
  const std::string long_name(300, 'n');
  rhi::ShaderCache::update(rhi::programVertex, long_name.c_str(), "LONG", 4);
  ASSERT_TRUE(find(long_name.c_str(), &got));
  EXPECT_EQ(got, "LONG");
  uint32_t kind = 0, size = 0;
  EXPECT_TRUE(rhi::ShaderCache::table_entry(long_name.c_str(), &kind, &size));
  EXPECT_EQ(kind, uint32_t(rhi::programVertex));
  EXPECT_EQ(size, 4u);
  // The first 251 characters are exactly the name as it is kept, yet the lookup fails, because the
  // hash was taken over all 300.
  EXPECT_FALSE(find(long_name.substr(0, 251).c_str(), &got)); // another hash
}

TEST_F(ShaderCacheTest, NamesOfEqualHashNeverShareABinary)
{
  std::unordered_map<uint32_t, std::string> seen;
  std::string a, b;
  // Tries numbered names until two give the same hash. For an evenly spread 32-bit hash that takes
  // some 80,000 names on average, far fewer than the number of hash values.
  for (uint32_t i = 0; a.empty(); ++i) {
    std::string name = "collide_" + std::to_string(i);
    auto [it, fresh] = seen.emplace(calc_hash(name.c_str()), name);
    if (!fresh) {
      a = it->second;
      b = name;
    }
  }
  // Confirms that the pair really collides, since the cases below rest on it.
  ASSERT_EQ(calc_hash(a.c_str()), calc_hash(b.c_str()));
  rhi::ShaderCache::update(rhi::programVertex, a.c_str(), "AAAA", 4);
  std::string got;
  support::CaptureLog log;
  // The hash matches the entry of a, so only a comparison of the names can turn this into a miss.
  EXPECT_FALSE(find(b.c_str(), &got));
  rhi::ShaderCache::update(rhi::programVertex, b.c_str(), "BBBB", 4);
  ASSERT_TRUE(find(b.c_str(), &got));
  EXPECT_EQ(got, "BBBB");
  // One hash has one place in the table: storing b pushed a out, and a is now a miss and does not
  // return b's bytes.
  EXPECT_FALSE(find(a.c_str(), &got));
}

TEST_F(ShaderCacheTest, BuildWithoutACompilerWritesSourceAndSignature)
{
  rhi::ShaderCache::set_compiler(nullptr);
  rhi::ShaderCache::build(rhi::programFragment, "plain.ps", good_ps);
  ASSERT_TRUE(tmp.exists("_shader_cache/pc-dx11/plain.ps"));
  EXPECT_EQ(tmp.read("_shader_cache/pc-dx11/plain.ps"), good_ps);
  // Without a compiler the binary is the signature, the source and the source's closing zero byte.
  EXPECT_EQ(tmp.read("_shader_cache/pc-dx11/plain.ps.bin"), std::string("DX11") + good_ps + std::string(1, '\0'));
  std::string got;
  ASSERT_TRUE(find("plain.ps", &got)); // found like any other binary, though no device takes it
  EXPECT_EQ(got.substr(0, 4), "DX11");

  // With this platform code build writes nothing at all, not even the source.
  rhi::ShaderCache::set_platform_code(rhi::platformBuildOff);
  rhi::ShaderCache::build(rhi::programFragment, "off.ps", good_ps);
  EXPECT_FALSE(tmp.exists("_shader_cache/pc-dx11/off.ps"));
  rhi::ShaderCache::set_platform_code(rhi::platformDX11);

  // Names that would leave the cache folder, or whose binary path could be cut onto the source path.
  const std::string too_long(520, 'l');
  for (const char* name : {"../escape.ps", "/tmp/abs.ps", "sub/../../up.ps", "c:/drive.ps", too_long.c_str()}) {
    support::CaptureLog log;
    rhi::ShaderCache::build(rhi::programFragment, name, good_ps);
    EXPECT_TRUE(log.contains(LogLevel::Error, "rhi.ShaderCache", "FAILED to build shader")) << name;
    EXPECT_FALSE(find(name, &got)) << name;
  }
  EXPECT_FALSE(tmp.exists("_shader_cache/escape.ps"));
  EXPECT_FALSE(tmp.exists("up.ps"));
}

// Test processes and game instances share one cache folder: a reader must never see a binary that another
// process has only begun to rewrite. The cache itself belongs to one thread, so the writer is a child process.
TEST_F(ShaderCacheTest, RebuildingInAnotherProcessNeverShowsAHalfWrittenFile)
{
  rhi::ShaderCache::set_compiler(nullptr);
  // The long comment makes the file large, so that writing it takes a while and a reader has a
  // fair chance to meet it half done.
  const std::string big_ps = std::string(good_ps) + "// " + std::string(200000, 'x') + "\n";
  const std::string want = std::string("DX11") + big_ps + std::string(1, '\0');
  rhi::ShaderCache::build(rhi::programFragment, "shared.ps", big_ps.c_str());

  // The child inherits the cleared compiler setting, so its builds only write files and do not
  // touch the device.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int i = 0; i < 200; ++i) rhi::ShaderCache::build(rhi::programFragment, "shared.ps", big_ps.c_str());
    // _exit skips the exit handlers and static destructors inherited from the parent, which would
    // otherwise tear down the test run and the device a second time.
    _exit(0);
  }
  int reads = 0, missing = 0, torn = 0, status = 0;
  bool writing = true;
  while (writing || reads < 50) {
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended. The loop
    // goes on until then, so status is filled in when it is checked below, and it makes at least
    // 50 reads even if the child is quick.
    if (writing && waitpid(writer, &status, WNOHANG) == writer) writing = false;
    std::string got;
    if (!find("shared.ps", &got))
      ++missing;
    else if (got != want)
      ++torn;
    ++reads;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(missing, 0) << "of " << reads << " reads";
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  std::set<std::string> left;
  // Exactly the source and the binary may remain after 201 builds of the same name.
  for (const auto& e : std::filesystem::directory_iterator(tmp / "_shader_cache/pc-dx11"))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"shared.ps", "shared.ps.bin"})); // no temporary file stays behind
}

TEST_F(ShaderCacheTest, BuildWithTheCompilerWritesTheProgramBinary)
{
  ASSERT_EQ(rhi::ShaderCache::compiler(), &rhi::compile_program); // the device set-up installed it
  rhi::ShaderCache::build(rhi::programFragment, "red.ps", good_ps);
  const std::string bin = tmp.read("_shader_cache/pc-dx11/red.ps.bin");
  rhi::ProgramBinary pb;
  ASSERT_EQ(rhi::read_program_binary(reinterpret_cast<const uint8_t*>(bin.data()), uint32_t(bin.size()), 0, &pb),
            rhi::ProgramRead::Ok);
  // Four bytes of signature and four of code size come first, then the code, then 24 bytes of
  // tables.
  EXPECT_EQ(bin.size(), 8u + pb.code_size + 16 + 8);
  EXPECT_GT(pb.code_size, 0u);

  support::CaptureLog log;
  rhi::ShaderCache::build(rhi::programFragment, "bad.ps", bad_ps);
  EXPECT_TRUE(log.contains(LogLevel::Error, "rhi.ShaderCache", "FAILED to build shader \"bad.ps\" :\n"));
  // The message names the source and the line within it.
  EXPECT_TRUE(log.contains("bad.ps(1)")) << log.text();
  EXPECT_TRUE(tmp.exists("_shader_cache/pc-dx11/bad.ps")); // kept for inspection
  EXPECT_FALSE(tmp.exists("_shader_cache/pc-dx11/bad.ps.bin"));

  MessageLog messages(1024);
  Array<uint8_t> out(&mem::tmp_mem());
  // 7 is not a valid program kind: the compiler must answer with false and an error message even
  // though the source is good.
  EXPECT_FALSE(rhi::compile_program(rhi::platformDX11, 7, "x", good_ps, ".", out, messages));
  EXPECT_TRUE(messages.has_errors());
}

TEST(ProgramBinary, ReaderChecksSizesAgainstTheBytes)
{
  // Builds a signature, the code size with its lowest byte first, and then have filler bytes. A
  // size of 10 becomes 0A 00 00 00. Size and filler are separate so that a case can claim more or
  // less than there is.
  auto binary = [](uint32_t code_size, uint32_t have) {
    std::string b = "DX11";
    for (int i = 0; i < 4; ++i) b += char((code_size >> (8 * i)) & 0xFF);
    b += std::string(have, 'c');
    return b;
  };
  // A max_code of 0 means no limit. The size 0xFFFFFFF0 is chosen because adding the 8 header and
  // 24 table bytes in 32 bits wraps to 16, which would seem to fit in the 48 bytes given. The DX10
  // case has a matching size, 1 + 24 = 25, so the signature alone is at fault.
  const struct {
    const char* what;
    std::string bytes;
    uint32_t max_code;
    rhi::ProgramRead result;
  } cases[] = {
      {"exact", binary(10, 10 + 24), 0, rhi::ProgramRead::Ok},
      {"no tables", binary(10, 10), 0, rhi::ProgramRead::BadSize},
      {"size past the end", binary(0xFFFFFFF0u, 40), 0, rhi::ProgramRead::BadSize},
      {"fragment code over the limit", binary(40000, 40000 + 24), rhi::MaxFragmentCode, rhi::ProgramRead::BadSize},
      {"fragment code at the limit", binary(32768, 32768 + 24), rhi::MaxFragmentCode, rhi::ProgramRead::Ok},
      {"other signature", "DX10" + binary(1, 25).substr(4), 0, rhi::ProgramRead::BadSignature},
      {"short", "DX", 0, rhi::ProgramRead::BadSignature},
      {"no size", "DX11", 0, rhi::ProgramRead::BadSize},
  };
  for (const auto& c : cases) {
    rhi::ProgramBinary pb;
    EXPECT_EQ(rhi::read_program_binary(reinterpret_cast<const uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size()),
                                       c.max_code, &pb),
              c.result)
        << c.what;
  }
}
