/*
 * Drives the singleton score board over a recording store client and checks its return values, log
 * and listener notifications. A request on a known board makes a find call and returns an id at
 * once, or -1 when refused. A pump then answers the find and makes the main call, and further
 * pumping delivers the outcome as one notification. The board outlives the cases, so a listener
 * declared in a test body has to be removed before it goes out of scope.
 */
#include "App/Data/steam_ScoreBoard.h"

#include "tests/App/Data/qw_ScoreBoardTools.h"
#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest.h>

#include <climits>

using support::CaptureLog;
using test::BoardEvents;
using test::BoardRig;

namespace {
ScoreBoard& board() { return ScoreBoard::instance(); }
} // namespace

TEST(ScoreBoard, WithoutAStoreEveryStartIsRefusedSilently)
{
  BoardRig::forget_store();
  uint32_t id = steam::register_score_board("b");
  board().initialize(nullptr);
  // Capturing starts after the registration, because register_score_board logs a line for a new
  // name and this case demands an empty log.
  CaptureLog log(5);
  EXPECT_EQ(board().submit_score(id, 1), -1);
  EXPECT_EQ(board().get_self_rank(id), -1);
  EXPECT_EQ(board().get_ranks(id, 1, 3), -1);
  board()._update();
  EXPECT_TRUE(log.lines().empty()) << log.text();
}

TEST(ScoreBoard, PoolsAreSeparateAndIdsRunAcrossThem)
{
  BoardRig rig;
  uint32_t id = steam::register_score_board("b");
  EXPECT_EQ(board().pool_size(), 8u);
  for (int32_t i = 1; i <= 8; ++i) EXPECT_EQ(board().submit_score(id, i), i);
  // Eight uploads hold every worker of the upload pool. The ninth gets -1 and uses up no id: the
  // self-rank request below, served from another pool, gets 9 and the range request 10.
  EXPECT_EQ(board().submit_score(id, 9), -1);
  EXPECT_EQ(board().get_self_rank(id), 9);
  EXPECT_EQ(board().get_ranks(id, 1, 3), 10);
  EXPECT_EQ(board().submit_score(0, 1), -1); // no board for an upload

  // the counter wraps without taking -1 or 0, in every pool
  struct Case {
    int32_t counter;
    int32_t next;
  } cases[] = {{-2, 1}, {-3, -2}, {INT32_MAX, INT32_MIN}, {0, 1}};
  for (const Case& c : cases) {
    // The counter holds the last id given out. From -2 the next step would be -1, the refusal
    // value, and then 0; both are passed over, giving 1. From -3 the plain step to -2 stands.
    board().set_request_counter(c.counter);
    EXPECT_EQ(board().get_ranks(id, 1, 1), c.next) << c.counter;
    rig.pump(3);
  }
  // Two pools draw on one counter: the self-rank request takes -2, and the upload skips to 1. The
  // upload finds a free worker only because the pumps above finished the first eight.
  board().set_request_counter(-3);
  EXPECT_EQ(board().get_self_rank(id), -2);
  EXPECT_EQ(board().submit_score(id, 1), 1);
}

TEST(ScoreBoard, AnUnknownBoardFailsAtTheNextUpdateAndFreesTheWorker)
{
  BoardRig rig;
  BoardEvents events;
  board().add_listener(&events);
  CaptureLog log(5);
  // The call is accepted and returns an id although the board is unknown. The error is logged at
  // once, but listeners hear of it from the next update, when the caller already holds the id.
  int32_t r = board().get_self_rank(0x00C0FFEEu);
  EXPECT_TRUE(log.contains(LogLevel::Error, "steam", "unknown scoreboard-id 00C0FFEE \n"));
  EXPECT_TRUE(events.seen.empty());
  rig.pump();
  EXPECT_EQ(events.seen, (std::vector<std::string>{"failed " + std::to_string(r)}));
  uint32_t id = steam::register_score_board("b");
  // Eight requests fill the pool, so they all start only if the failed one gave its worker back;
  // otherwise the eighth would return -1.
  for (int i = 0; i < 8; ++i) EXPECT_NE(board().get_self_rank(id), -1);
  board().remove_listener(&events);
}

TEST(ScoreBoard, EachAnswerBecomesItsNotification)
{
  using store::RecordingClient;
  struct Case {
    const char* what;
    void (*fault_at_start)(RecordingClient&); // before the start call (the find)
    void (*fault_at_main)(RecordingClient&);  // before the pump that makes the main call
    int kind;                                 // 0 upload, 1 own rank, 2 ranks 1..3
    std::string want;                         // notification with the id cut off
    // Null means no text is looked for; in a case that ends as "failed" it also means that no
    // Error line may appear.
    const char* logged;
  } cases[] = {
      {"upload", nullptr, nullptr, 0, "submitted", "submitted score (60) to leaderboard \"b\" for user \"me\""},
      {"find refused", [](RecordingClient& c) { c.refuse_next_call(); }, nullptr, 0, "failed",
       "FindOrCreateLeaderboard call failed"},
      {"not found", [](RecordingClient& c) { c.next_board_not_found(); }, nullptr, 1, "failed",
       "leaderboard \"b\" not found"},
      {"find I/O", [](RecordingClient& c) { c.fail_next_io(); }, nullptr, 2, "failed",
       "failed to get leaderboard \"b (I/O failure)\""},
      {"upload refused", nullptr, [](RecordingClient& c) { c.refuse_next_call(); }, 0, "failed",
       "UploadLeaderboardScore call failed"},
      {"download refused", nullptr, [](RecordingClient& c) { c.refuse_next_call(); }, 2, "failed",
       "DownloadLeaderboardEntries call failed"},
      {"upload not kept", nullptr, [](RecordingClient& c) { c.fail_next_write(); }, 0, "failed",
       "failed to submit score to leaderboard \"b\"\n"},
      {"upload I/O", nullptr, [](RecordingClient& c) { c.fail_next_io(); }, 0, "failed",
       "failed to submit score to leaderboard \"b\" (I/O failure)"},
      {"own entry", nullptr, nullptr, 1, "self 2 50 1 me", "got self-rank (2) from leaderboard \"b\" for user \"me\""},
      {"own entry I/O", nullptr, [](RecordingClient& c) { c.fail_next_io(); }, 1, "failed",
       "failed to get self-rank from leaderboard \"b\" (I/O failure)"},
      {"own entry unreadable", nullptr, [](RecordingClient& c) { c.fail_entry_read(0); }, 1, "failed", nullptr},
      {"range", nullptr, nullptr, 2, "ranks 3: 1:90:ann 2:50:me 3:10:bob", "got rank (3) from leaderboard \"b\" for user \"bob\""},
      {"range I/O", nullptr, [](RecordingClient& c) { c.fail_next_io(); }, 2, "failed",
       "failed to get ranks from leaderboard \"b\" (I/O failure)"},
      {"range one unreadable", nullptr, [](RecordingClient& c) { c.fail_entry_read(1); }, 2,
       "ranks 3: 1:90:ann - 3:10:bob", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardRig rig;
    uint32_t id = steam::register_score_board("b");
    rig.client.seed("b", 100, "ann", 90);
    rig.client.seed("b", 7, "me", 50);
    rig.client.seed("b", 101, "bob", 10);
    BoardEvents events;
    board().add_listener(&events);
    CaptureLog log(5);
    if (c.fault_at_start) c.fault_at_start(rig.client);
    int32_t r = c.kind == 0 ? board().submit_score(id, 60) : c.kind == 1 ? board().get_self_rank(id) : board().get_ranks(id, 1, 3);
    // Even a refused find call leaves the request with a valid id; that failure arrives as a
    // notification, not as -1.
    ASSERT_GT(r, 0);
    if (c.fault_at_main) c.fault_at_main(rig.client);
    rig.pump(3);
    ASSERT_EQ(events.seen.size(), 1u);
    std::string got = events.seen[0];
    std::string prefix = got.substr(0, got.find(' '));
    std::string id_text = " " + std::to_string(r);
    // The id follows the first word, so the first match is the right one: with id 12, "self 12 2
    // 50 1 me" becomes "self 2 50 1 me".
    got.erase(got.find(id_text), id_text.size());
    EXPECT_EQ(got, c.want);
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
    if (prefix == "failed") {
      EXPECT_EQ(log.count(LogLevel::Error) > 0, c.logged != nullptr) << log.text();
    }
    board().remove_listener(&events);
    rig.client.fail_entry_read(-1);
  }
}

TEST(ScoreBoard, AnEmptyAnswerIsNoRankButAnEmptyRangeIsAFailure)
{
  BoardRig rig;
  uint32_t id = steam::register_score_board("empty");
  BoardEvents events;
  board().add_listener(&events);
  CaptureLog log(5);
  int32_t own = board().get_self_rank(id);
  int32_t range = board().get_ranks(id, 1, 3);
  rig.pump(3);
  EXPECT_EQ(events.seen, (std::vector<std::string>{"self " + std::to_string(own) + " -1 0 1 me",
                                                   "failed " + std::to_string(range)}));
  EXPECT_TRUE(log.contains("no rank on leaderboard \"empty\" for \"me\""));
  EXPECT_TRUE(log.contains(LogLevel::Error, "steam", "failed to get self-rank from leaderboard \"empty\""));
  EXPECT_EQ(log.count(LogLevel::Error), 1u);
  // The worker is free again: the next request on that board is taken.
  EXPECT_GE(board().get_ranks(id, 1, 3), 0);
  // Finishes this request before the list is cleared, so its own notification cannot turn up among
  // the events checked next.
  rig.pump(3);

  // not on the board, and the answer failed: a failure, not "no rank"
  events.seen.clear();
  rig.client.fail_next_io();
  own = board().get_self_rank(id);
  rig.pump(3);
  EXPECT_EQ(events.seen, (std::vector<std::string>{"failed " + std::to_string(own)}));
  board().remove_listener(&events);
}

TEST(ScoreBoard, AListenerMayLeaveInsideItsNotification)
{
  BoardRig rig;
  // Leaves the list while the board is still notifying. It sees the first upload and misses the
  // second; the other two listeners must get both, so the removal may not make the board pass over
  // anyone.
  struct Leaver final : BoardEvents {
    void on_score_submitted(int32_t id) override
    {
      BoardEvents::on_score_submitted(id);
      ScoreBoard::instance().remove_listener(this);
    }
  } a;
  BoardEvents b, c;
  board().add_listener(&a);
  board().add_listener(&b);
  board().add_listener(&c);
  uint32_t id = steam::register_score_board("b");
  board().submit_score(id, 1);
  board().submit_score(id, 2);
  rig.pump(3);
  EXPECT_EQ(a.seen.size(), 1u);
  EXPECT_EQ(b.seen.size(), 2u);
  EXPECT_EQ(c.seen.size(), 2u);
  EXPECT_FALSE(board().has_listener(&a));
  EXPECT_TRUE(board().has_listener(&b));
  board().remove_listener(&b);
  board().remove_listener(&c);
}

TEST(ScoreBoard, SlowPumpsAreReported)
{
  BoardRig rig;
  uint32_t id = steam::register_score_board("b");
  struct Case {
    // Time charged for running the callbacks and for one store call. The measured pump makes one
    // call, so the update takes the sum: 0.6 + 0.5 = 1.1 ms is reported for the update alone, 0.4
    // + 0.5 = 0.9 ms not at all.
    double pump_ms, call_ms;
    const char* pump_warning;   // or null
    const char* update_warning; // or null
  } cases[] = {
      {1.5, 0.0, "SteamAPI_RunCallbacks update duration : 1.5ms", "ScoreBoard::_update duration : 1.5ms"},
      {0.6, 0.5, nullptr, "ScoreBoard::_update duration : 1.1ms"},
      {0.4, 0.5, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pump_ms);
    board().submit_score(id, 1); // its upload is made in the pump below
    // Set after submit_score, so that its find call adds no cost and only the upload is charged.
    rig.set_costs(c.pump_ms, c.call_ms);
    CaptureLog log(5);
    rig.pump();
    rig.set_costs(0.0, 0.0);
    EXPECT_EQ(log.count(LogLevel::Warning), size_t(c.pump_warning != nullptr) + size_t(c.update_warning != nullptr))
        << log.text();
    if (c.pump_warning) {
      EXPECT_TRUE(log.contains(LogLevel::Warning, "ScoreBoard", c.pump_warning)) << log.text();
    }
    if (c.update_warning) {
      EXPECT_TRUE(log.contains(LogLevel::Warning, "ScoreBoard", c.update_warning)) << log.text();
    }
    rig.pump(2);
  }
}
