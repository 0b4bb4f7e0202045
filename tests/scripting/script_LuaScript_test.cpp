/*
 * Checks that a LuaScript keeps the chunk its record carries, refuses malformed records, can be
 * looked up by handle while it exists, and reaches the Lua environment through the resource cache.
 * The stream tests build a record in memory with record() and pass it to load(); the cache tests
 * write a package into a temporary directory and let the cache create the object. The cache tests
 * share the ResourceCache singleton, so each one initializes it, unloads the resources while the
 * class is still registered, and uninitializes it at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/core_HandleTable.h"
#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "scripting/script_LuaScript.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PackageWriter.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_Bytes.h"
#include "tools/pack/pack_LuaScript.h"
#include "tests/scripting/script_TestEnv.h"

namespace {

// One record as the cache hands it over: the 20-byte header, then the payload.
std::string record(const std::string& payload, uint8_t version = LuaScript::Version)
{
  // The version goes into the header, so a test can build an outdated record, as the refusal test
  // does with 8 where 9 is needed.
  return support::record_bytes(LuaScript::ClassName, version, payload);
}

bool load(LuaScript& s, const std::string& rec)
{
  InMemStream in(rec.data(), uint32_t(rec.size()));
  return s.load(in);
}

TEST(LuaScript, KeepsTheChunkItsRecordCarries)
{
  LuaScript s("boot");
  // The explicit length is needed because of the zero byte: from the literal alone the string
  // would end after 5 bytes instead of holding 6 + 15 = 21.
  std::string chunk("\x1bLua\x52\x00 compiled bytes", 21);
  ASSERT_TRUE(load(s, record(pack::write_LuaScript(chunk))));
  ASSERT_EQ(s.size(), chunk.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data()), s.size()), chunk);
  // Only the chunk's bytes count as primary memory, not the header or the size word.
  EXPECT_EQ(s.mem_primary(), chunk.size());
  // A second load replaces the chunk; unloading gives it back.
  ASSERT_TRUE(load(s, record(pack::write_LuaScript("x"))));
  EXPECT_EQ(s.size(), 1u);
  EXPECT_TRUE(s.unload());
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_EQ(s.size(), 0u);
}

TEST(LuaScript, RefusesRecordsItCannotTrust)
{
  pack::Bytes oversized;
  oversized.u32(1000);  // claims more than the record holds
  oversized.raw(std::string(10, 'c'));
  // A null message leaves the log unchecked. That case has a payload of two bytes, too short for
  // the 4-byte size word.
  struct Case {
    const char* what;
    std::string rec;
    const char* message;
  } cases[] = {
      {"older version", record(pack::write_LuaScript("abc"), 8),
       "version mismatch in \"s\": need 9, got 8; package must be rebuilt\n"},
      {"chunk larger than the record", record(oversized.take()), "chunk of \"s\" claims 1000 bytes"},
      {"no size word", record("ab"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so size 0 and null data show that the refused load left nothing
    // behind.
    LuaScript s("s");
    support::CaptureLog log;
    EXPECT_FALSE(load(s, c.rec));
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.data(), nullptr);
    if (c.message) {
      EXPECT_TRUE(log.contains(LogLevel::Error, "LuaScript", c.message)) << log.text();
    }
  }
}

TEST(LuaScript, IsFoundThroughItsHandleWhileItLives)
{
  // Kept outside the block so that the handle can still be looked up after the destructor has run.
  uint32_t h = 0;
  {
    LuaScript s("h");
    h = s.handle();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(HandleTable::global().get(h), &s);
  }
  EXPECT_EQ(HandleTable::global().get(h), nullptr);
}

class LuaScriptCacheTest : public support::InTempDirTest {};

// The class registers once however often it is asked, and again after the cache forgot it.
TEST_F(LuaScriptCacheTest, RegistersWithTheCacheOnceAndLoadsFromPackages)
{
  ResourceCache& cache = ResourceCache::instance();
  cache.initialize();
  {
    support::CaptureLog log;
    LuaScript::register_class();
    LuaScript::register_class();
    EXPECT_EQ(log.count("\"LuaScript\" class registered"), 1u);
  }
  support::PackageWriter w;
  w.add(LuaScript::ClassName, "one", pack::write_LuaScript(std::string(3000, 'z')), pack::LuaScriptVersion, 4);
  ASSERT_TRUE(w.save(tmp / "Scripts.tp2"));
  ASSERT_TRUE(cache.load_package("Scripts"));
  auto* one = static_cast<LuaScript*>(LuaScript::pool().get(HString("one")));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(one->data()), one->size()), std::string(3000, 'z'));
  cache.unload_all();
  cache.uninitialize();

  cache.initialize();
  support::CaptureLog log;
  LuaScript::register_class();
  EXPECT_EQ(log.count("\"LuaScript\" class registered"), 1u);
  // The pool is looked up while the cache is still initialized, so the null comes from
  // unregister_class and not from uninitialize.
  LuaScript::unregister_class();
  EXPECT_EQ(cache.class_pool(calc_hash(LuaScript::ClassName)), nullptr);
  cache.uninitialize();
}

// An empty chunk is a successful load of size 0, unlike a refused record, and unloading twice
// reports success both times.
TEST(LuaScript, EmptyChunkAndRepeatedUnload)
{
  LuaScript s("empty");
  ASSERT_TRUE(load(s, record(pack::write_LuaScript(""))));
  EXPECT_EQ(s.size(), 0u);
  ASSERT_TRUE(load(s, record(pack::write_LuaScript("abc"))));
  EXPECT_TRUE(s.unload());
  EXPECT_TRUE(s.unload());
  EXPECT_EQ(s.data(), nullptr);
}

// Compiled chunks run from packages the environment's cache loaded, never as text.
TEST_F(LuaScriptCacheTest, CompiledChunkFromAPackageRuns)
{
  ResourceCache& cache = ResourceCache::instance();
  cache.initialize();
  {
    // Starting the environment registers the class, so the cache must be initialized first. The
    // block stops the environment before the cache goes down.
    scripttest::RunningEnv r;
    EXPECT_EQ(cache.class_pool(calc_hash(LuaScript::ClassName)), &LuaScript::pool());
    lua_State* L = r.L();
    ASSERT_EQ(luaL_loadstring(L, "from_package = 'yes'"), LUA_OK);
    std::string chunk;
    // luaL_loadstring only compiles, so from_package stays unset until exec_chunk runs. lua_dump
    // may hand over the binary in several pieces, which the writer appends, and leaves the
    // function on the stack, hence the pop.
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* ud) {
          static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
          return 0;
        },
        &chunk);
    lua_pop(L, 1);
    support::PackageWriter w;
    w.add(LuaScript::ClassName, "boot", pack::write_LuaScript(chunk), pack::LuaScriptVersion, 4);
    ASSERT_TRUE(w.save(tmp / "Boot.tp2"));
    ASSERT_TRUE(cache.load_package("Boot"));
    auto* boot = static_cast<LuaScript*>(LuaScript::pool().get(HString("boot")));
    ASSERT_NE(boot, nullptr);
    ASSERT_EQ(boot->size(), chunk.size());
    EXPECT_TRUE(r.env().exec_chunk(boot->data(), boot->size(), "boot"));
    EXPECT_EQ(r.text("from_package"), "yes");
    cache.unload_all();
  }
  // The environment took the class away when it stopped.
  EXPECT_EQ(cache.class_pool(calc_hash(LuaScript::ClassName)), nullptr);
  cache.uninitialize();
}

} // namespace
