/*
 * Tests the store clients, in memory and on disk, through their call and answer route: a call
 * returns a handle, 0 when refused, and the listener registered on it gets the result from a
 * run_callbacks. The helpers answer, board, upload and download wrap that route into plain return
 * values. File tests play a restart by building a new LocalClient on the same path, while
 * RecordingClient takes seeded scores and injected faults.
 */
#include "Services/store/store_LocalClient.h"
#include "Services/store/store_RecordingClient.h"

#include "Core/da_Serializable.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace store;

namespace {

struct ResultLog : CallListener {
  std::vector<CallResult> results;
  // Keeps a copy, so the result can be read after the pump has returned.
  void on_call_result(const CallResult& r) override { results.push_back(r); }
};

// One call through its result: registered, pumped, answered.
CallResult answer(Client& c, CallHandle h)
{
  // The listener lives only as long as this call, so the helper suits clients that answer on the
  // first pump. A test that delays delivery registers its own listener.
  ResultLog log;
  EXPECT_NE(h, 0u);
  c.register_call(h, &log);
  c.run_callbacks();
  EXPECT_EQ(log.results.size(), 1u);
  return log.results.empty() ? CallResult{} : log.results[0];
}

BoardHandle board(Client& c, const char* name)
{
  CallResult r = answer(c, c.find_or_create_board(name, SortMethod::Descending, DisplayType::Numeric));
  EXPECT_TRUE(r.found);
  return r.board;
}

// Success means the upload was accepted, not that the score rose: 200 after a 300 also returns
// true.
bool upload(Client& c, BoardHandle b, int32_t score)
{
  return answer(c, c.upload_score(b, UploadMethod::KeepBest, score)).success;
}

// The entries of a download as "rank:score:name".
std::vector<std::string> download(Client& c, BoardHandle b, DownloadType type, int32_t first, int32_t last)
{
  CallResult r = answer(c, c.download_entries(b, type, first, last));
  std::vector<std::string> out;
  for (int32_t i = 0; i < r.entry_count; ++i) {
    BoardEntry e;
    // An entry that cannot be read keeps its place in the output, so the ones after it do not
    // shift.
    if (!c.downloaded_entry(r.entries, i, &e)) {
      out.push_back("unreadable");
      continue;
    }
    out.push_back(std::to_string(e.rank) + ":" + std::to_string(e.score) + ":" + c.friend_persona_name(e.user));
  }
  return out;
}

LocalSettings settings_at(const std::string& path, const char* persona = "me", UserId user = 7)
{
  LocalSettings s;
  s.path = path.c_str();
  s.persona = persona;
  s.user_id = user;
  return s;
}

ssize_t refuse_write(int, const void*, size_t) { return -1; }

// The write function is shared by the whole process. Resetting it in the destructor ends the
// refusal even when an assertion leaves the test early.
struct WriteRefusal {
  WriteRefusal() { da::set_save_write_fn(&refuse_write); }
  ~WriteRefusal() { da::set_save_write_fn(nullptr); }
};

} // namespace

TEST(LocalStore, ResultsComeOnlyFromTheNextPump)
{
  RecordingClient c;
  ASSERT_TRUE(c.start());
  ResultLog log;
  CallHandle h = c.find_or_create_board("b", SortMethod::Descending, DisplayType::Numeric);
  ASSERT_NE(h, 0u);
  c.register_call(h, &log);
  EXPECT_TRUE(log.results.empty());
  c.run_callbacks();
  ASSERT_EQ(log.results.size(), 1u);
  EXPECT_EQ(log.results[0].call, h);
  EXPECT_EQ(log.results[0].kind, CallKind::FindBoard);
  c.run_callbacks();
  EXPECT_EQ(log.results.size(), 1u); // delivered once; the registration ended with it

  // an unregistered call is answered to nobody
  CallHandle g = c.upload_score(log.results[0].board, UploadMethod::KeepBest, 5);
  c.register_call(g, &log);
  c.unregister_call(g, &log);
  c.run_callbacks();
  EXPECT_EQ(log.results.size(), 1u);
  // The result without a listener is used up by the pump, not kept for a later one.
  EXPECT_EQ(c.pending_results(), 0u);
}

TEST(LocalStore, KeepsTheBestScoreAndRanksEqualScoresByUpload)
{
  RecordingClient c("me", 7);
  ASSERT_TRUE(c.start());
  c.seed("arcade", 100, "ann", 500);
  c.seed("arcade", 101, "bob", 300);
  BoardHandle b = board(c, "arcade");
  EXPECT_TRUE(upload(c, b, 300)); // ties bob, who was there first
  EXPECT_TRUE(upload(c, b, 200)); // lower: the 300 stays
  c.seed("arcade", 102, "cid", 300);
  c.seed("arcade", 100, "ann", 100); // lower: ann keeps 500
  EXPECT_EQ(download(c, b, DownloadType::Global, 1, 10),
            (std::vector<std::string>{"1:500:ann", "2:300:bob", "3:300:me", "4:300:cid"}));

  // Global ranges are ranks from 1, cut to those that exist: -5..1 gives rank 1. Around the user
  // they are offsets from the user's own rank, here 3: -1..1 gives ranks 2 to 4, and -9..0 stops
  // at rank 1.
  struct Case {
    DownloadType type;
    int32_t first, last;
    std::vector<std::string> want;
  } cases[] = {
      {DownloadType::Global, 2, 3, {"2:300:bob", "3:300:me"}},
      {DownloadType::Global, -5, 1, {"1:500:ann"}},
      {DownloadType::Global, 4, 99, {"4:300:cid"}},
      {DownloadType::Global, 5, 9, {}},
      {DownloadType::AroundUser, 0, 0, {"3:300:me"}},
      {DownloadType::AroundUser, -1, 1, {"2:300:bob", "3:300:me", "4:300:cid"}},
      {DownloadType::AroundUser, -9, 0, {"1:500:ann", "2:300:bob", "3:300:me"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(int(k.type)) + " " + std::to_string(k.first) + ".." + std::to_string(k.last));
    EXPECT_EQ(download(c, b, k.type, k.first, k.last), k.want);
  }

  // a better score moves up and counts as a new upload among equals
  EXPECT_TRUE(upload(c, b, 500));
  EXPECT_EQ(download(c, b, DownloadType::Global, 1, 2), (std::vector<std::string>{"1:500:ann", "2:500:me"}));
  // not on a board: nothing around the user
  BoardHandle other = board(c, "other");
  EXPECT_TRUE(download(c, other, DownloadType::AroundUser, 0, 0).empty());
}

TEST(LocalStore, AchievementsComeFromTheManifestOnly)
{
  RecordingClient c;
  const char* names[] = {"A_ONE", "A_TWO"};
  c.set_manifest(names, 2);
  ASSERT_TRUE(c.start());
  ASSERT_EQ(c.achievement_count(), 2u);
  EXPECT_STREQ(c.achievement_name(1), "A_TWO");
  EXPECT_EQ(c.achievement_name(2), nullptr);
  // Starts true, so the false expected for A_ONE must have been written by the call.
  bool held = true;
  EXPECT_FALSE(c.get_achievement("A_THREE", &held));
  EXPECT_FALSE(c.set_achievement("A_THREE"));
  EXPECT_TRUE(c.get_achievement("A_ONE", &held));
  EXPECT_FALSE(held);
  EXPECT_TRUE(c.set_achievement("A_ONE"));
  EXPECT_TRUE(c.store_stats());
  EXPECT_TRUE(c.get_achievement("A_ONE", &held));
  EXPECT_TRUE(held);
  // a store that cannot keep it forgets it again
  EXPECT_TRUE(c.set_achievement("A_TWO"));
  // set_achievement has already returned true for A_TWO; the failure comes with store_stats, which
  // takes the change back.
  c.fail_next_write();
  EXPECT_FALSE(c.store_stats());
  EXPECT_TRUE(c.get_achievement("A_TWO", &held));
  EXPECT_FALSE(held);
}

TEST(LocalStore, NullClientRefusesEverything)
{
  NullClient c;
  EXPECT_FALSE(c.start());
  EXPECT_EQ(c.interfaces(), 0u);
  EXPECT_EQ(c.find_or_create_board("b", SortMethod::Descending, DisplayType::Numeric), 0u);
  EXPECT_EQ(c.upload_score(1, UploadMethod::KeepBest, 1), 0u);
  EXPECT_EQ(c.download_entries(1, DownloadType::Global, 1, 3), 0u);
  EXPECT_FALSE(c.set_achievement("A"));
  EXPECT_EQ(c.persona_name(), nullptr);
}

// --- on disk ---

class LocalStoreFile : public support::TempDirTest {
protected:
  std::string path() const { return tmp / "state/tarnis/quillwind-store.tc"; }
  std::vector<std::string> files() const
  {
    std::vector<std::string> out;
    for (const char* n : {"quillwind-store.tc", "quillwind-store.tc.bad"})
      if (tmp.exists(std::string("state/tarnis/") + n)) out.push_back(n);
    return out;
  }
  // What a fresh client sees of the file, as after a restart.
  std::vector<std::string> reread(const char* board_name)
  {
    // This client's persona is "me", so another name in the output can only come from the stored
    // entry.
    LocalClient c(settings_at(path()));
    // The manifest is not taken from the file. Without this line the name would be unknown and
    // A_ONE would read as not held.
    c.add_to_manifest("A_ONE");
    EXPECT_TRUE(c.start());
    bool held = false;
    c.get_achievement("A_ONE", &held);
    std::vector<std::string> out{held ? "A_ONE held" : "A_ONE not held"};
    for (uint32_t b = 0; b < c.board_count(); ++b) {
      if (std::string(c.board_name(b)) != board_name) continue;
      LocalClient::RankedEntry e[8];
      uint32_t n = c.ranked_entries(b, e, 8);
      // n is checked against the array size too, so a larger count cannot read past e.
      for (uint32_t i = 0; i < n && i < 8; ++i)
        out.push_back(std::to_string(e[i].rank) + ":" + std::to_string(e[i].score) + ":" + e[i].name);
    }
    return out;
  }
};

TEST_F(LocalStoreFile, UploadsAndAchievementsSurviveARestart)
{
  {
    // The quotes in the name, the dots and dashes in the board names and the negative score all
    // have to pass through the file's text form. The block ends the client before the file is read
    // again.
    LocalClient c(settings_at(path(), "me \"the\" pilot"));
    c.add_to_manifest("A_ONE");
    ASSERT_TRUE(c.start());
    BoardHandle b = board(c, "arcade.slow");
    EXPECT_TRUE(upload(c, b, 1200));
    EXPECT_TRUE(upload(c, b, 900));
    EXPECT_TRUE(upload(c, board(c, "char-1.total-xp"), -5));
    EXPECT_TRUE(c.set_achievement("A_ONE"));
    EXPECT_TRUE(c.store_stats());
  }
  EXPECT_EQ(reread("arcade.slow"), (std::vector<std::string>{"A_ONE held", "1:1200:me \"the\" pilot"}));
  EXPECT_EQ(reread("char-1.total-xp"), (std::vector<std::string>{"A_ONE held", "1:-5:me \"the\" pilot"}));
  // a later client keeps counting uploads after the stored ones
  {
    // User 8 ties the stored 1200 and must rank second, which needs an upload order above the
    // stored one.
    LocalClient c(settings_at(path(), "other", 8));
    ASSERT_TRUE(c.start());
    EXPECT_TRUE(upload(c, board(c, "arcade.slow"), 1200));
  }
  EXPECT_EQ(reread("arcade.slow"),
            (std::vector<std::string>{"A_ONE held", "1:1200:me \"the\" pilot", "2:1200:other"}));
}

TEST_F(LocalStoreFile, AFailedWriteKeepsTheFileAndFailsTheCall)
{
  LocalClient c(settings_at(path()));
  c.add_to_manifest("A_ONE");
  ASSERT_TRUE(c.start());
  BoardHandle b = board(c, "arcade");
  ASSERT_TRUE(upload(c, b, 10));
  const std::string before = support::read_file(path());
  ASSERT_FALSE(before.empty());
  {
    // Writes are refused only inside this block.
    WriteRefusal refusal;
    support::CaptureLog log;
    EXPECT_FALSE(upload(c, b, 20));
    EXPECT_TRUE(c.set_achievement("A_ONE"));
    EXPECT_FALSE(c.store_stats());
    // One failure from the upload and one from store_stats; set_achievement changes memory only
    // and writes nothing.
    EXPECT_EQ(log.count("could not write the store file"), 2u);
  }
  EXPECT_EQ(support::read_file(path()), before);
  EXPECT_EQ(files(), (std::vector<std::string>{"quillwind-store.tc"})); // no temporary file left
  // the client kept its previous state as well
  EXPECT_EQ(download(c, b, DownloadType::Global, 1, 5), (std::vector<std::string>{"1:10:me"}));
  bool held = true;
  c.get_achievement("A_ONE", &held);
  EXPECT_FALSE(held);
}

TEST_F(LocalStoreFile, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty)
{
  std::string good;
  {
    LocalClient c(settings_at(path()));
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(upload(c, board(c, "arcade"), 42));
    // A file the client wrote itself, from which the cut cases below are taken.
    good = support::read_file(path());
  }
  // Each case is one way a file can be unreadable. The score 99999999999 is beyond the int32 limit
  // of 2147483647. The binary case gives its length, 3 + 15 = 18, because its first byte is zero
  // and would otherwise end the string.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      // Cut where a block ends, the part left reads as a smaller store: the missing braces tell.
      {"cut before the last brace", good.substr(0, good.rfind('}'))},
      {"cut between two blocks", good.substr(0, good.find("    board"))},
      {"cut after a value", good.substr(0, good.find('\n', good.find("next_order")) + 1)},
      {"not a store", "something_else { x = 1 }\n"},
      {"score out of range", "quillwind_store { next_order:s = \"3\"\n board { name:s = \"b\"\n entry { user:s = \"2\"\n"
                             " name:s = \"x\"\n score:s = \"99999999999\"\n order:s = \"1\" } } }\n"},
      {"number not a string", "quillwind_store { next_order = 3 }\n"},
      {"same user twice", "quillwind_store { next_order:s = \"3\"\n board { name:s = \"b\"\n"
                          " entry { user:s = \"2\"\n name:s = \"x\"\n score:s = \"1\"\n order:s = \"1\" }\n"
                          " entry { user:s = \"2\"\n name:s = \"x\"\n score:s = \"2\"\n order:s = \"2\" } } }\n"},
      {"binary", std::string("\x00\xff\x01quillwind_store", 18)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    tmp.write("state/tarnis/quillwind-store.tc", k.bytes);
    {
      support::CaptureLog log;
      LocalClient c(settings_at(path()));
      ASSERT_TRUE(c.start());
      EXPECT_TRUE(log.contains(LogLevel::Error, "store", "cannot be read, moved aside as \".bad\""));
      EXPECT_EQ(c.board_count(), 0u);
      // From the second case on, a ".bad" file of the round before is already there, so moving
      // aside has to replace it.
      EXPECT_EQ(support::read_file(path() + ".bad"), k.bytes);
      EXPECT_FALSE(tmp.exists("state/tarnis/quillwind-store.tc"));
      // The store is still usable after the move: this upload writes a new file, which a fresh
      // client reads below.
      ASSERT_TRUE(upload(c, board(c, "fresh"), 7));
    }
    EXPECT_EQ(reread("fresh"), (std::vector<std::string>{"A_ONE not held", "1:7:me"}));
  }
}

// A damaged file that cannot be moved aside (a folder holds its ".bad" name) is the only copy of the
// player's trophies and boards: nothing is written over it.
TEST_F(LocalStoreFile, ADamagedFileThatCannotMoveIsNeverWrittenOver)
{
  const std::string cut = "quillwind_store\n{\n    next_order:s = \"3\"\n    board\n    {\n";
  tmp.write("state/tarnis/quillwind-store.tc", cut);
  // A file inside makes ".bad" a folder that is not empty, and a rename cannot replace that.
  tmp.write("state/tarnis/quillwind-store.tc.bad/keep", "x");
  support::CaptureLog log;
  LocalClient c(settings_at(path()));
  c.add_to_manifest("A_ONE");
  // The start still succeeds and boards can be opened in memory; only the calls that have to write
  // fail.
  ASSERT_TRUE(c.start());
  EXPECT_TRUE(log.contains(LogLevel::Error, "store", "cannot be read, and could not be moved aside"));
  EXPECT_FALSE(upload(c, board(c, "arcade"), 10));
  EXPECT_TRUE(c.set_achievement("A_ONE"));
  EXPECT_FALSE(c.store_stats());
  EXPECT_TRUE(log.contains(LogLevel::Error, "store", "was not read; it is left as it is"));
  EXPECT_EQ(support::read_file(path()), cut);
}

// --- the recording client's faults ---

TEST(RecordingStore, InjectedFaultsShapeTheAnswers)
{
  RecordingClient c;
  ASSERT_TRUE(c.start());
  BoardHandle b = board(c, "b");
  c.refuse_next_call();
  EXPECT_EQ(c.upload_score(b, UploadMethod::KeepBest, 1), 0u);
  // Nobody listens for this result, but the score of 1 still lands on the board and shows in the
  // downloads below.
  EXPECT_NE(c.upload_score(b, UploadMethod::KeepBest, 1), 0u); // one call only

  // The call gets a handle and an answer, but the answer is a failure and the 50 is not kept, so
  // the board still shows 1.
  c.fail_next_io();
  CallResult r = answer(c, c.upload_score(b, UploadMethod::KeepBest, 50));
  EXPECT_TRUE(r.io_failure);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(download(c, b, DownloadType::Global, 1, 3), (std::vector<std::string>{"1:1:player"}));

  c.next_board_not_found();
  r = answer(c, c.find_or_create_board("b", SortMethod::Descending, DisplayType::Numeric));
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.board, 0u);

  c.seed("b", 9, "nine", 9);
  // Entry 0 is the best one, the seeded 9. The setting lasts until -1 clears it.
  c.fail_entry_read(0);
  EXPECT_EQ(download(c, b, DownloadType::Global, 1, 3), (std::vector<std::string>{"unreadable", "2:1:player"}));
  c.fail_entry_read(-1);

  // Two pumps deliver nothing and the third brings the result, so answer(), which pumps once,
  // would not do here.
  c.set_delivery_pumps(3);
  ResultLog log;
  c.register_call(c.download_entries(b, DownloadType::Global, 1, 1), &log);
  c.run_callbacks();
  c.run_callbacks();
  EXPECT_TRUE(log.results.empty());
  c.run_callbacks();
  EXPECT_EQ(log.results.size(), 1u);
  // Two downloads of 1 to 3 and one of 1 to 1: the text stops before the last rank, so it matches
  // them all.
  EXPECT_EQ(c.count_calls("download_entries b 0 1"), 3u);
  // The refused upload is counted along with the two that got a handle.
  EXPECT_EQ(c.count_calls("upload_score b "), 3u);
}

// The interfaces are bits in the order user, friends, user stats, apps. A missing one also clears
// those after it: without friends only user is left, though start() still succeeds.
TEST(RecordingStore, AMissingInterfaceTakesTheLaterOnesWithIt)
{
  struct Case {
    Interface missing;
    uint32_t left;
  } cases[] = {
      {InterfaceUser, 0},
      {InterfaceFriends, InterfaceUser},
      {InterfaceUserStats, InterfaceUser | InterfaceFriends},
      {InterfaceApps, InterfaceUser | InterfaceFriends | InterfaceUserStats},
  };
  for (const Case& k : cases) {
    RecordingClient c;
    c.set_missing_interface(k.missing);
    ASSERT_TRUE(c.start());
    EXPECT_EQ(c.interfaces(), k.left) << k.missing;
  }
}
