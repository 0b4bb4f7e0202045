/*
 * Drives the rank requests over a recording store client and checks the entries they end with and
 * the store calls made on the way. A submit is a chain of an upload, a download of the user's own
 * entry and a download of three entries around that rank; a fetch is the two downloads with a span
 * the caller picks. With a store running, the answers arrive while BoardRig::pump updates the
 * shared ScoreBoard, so a case starts a request, pumps and then reads it. Board, client and
 * switches are process-wide, so each case first resets them, mostly through a new BoardRig.
 */
#include "App/Data/qw_RankTables.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"

#include "tests/App/Data/qw_ScoreBoardTools.h"
#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using qw::ArcadeRankRequest;
using qw::GlobalRankRequest;
using qw::ZoneRankRequest;
using test::BoardRig;

namespace {

// The request's entries as "rank:score:name", its state in front: "P" pending, "R" ready, rank.
std::string shown(const ScoreBoardRequest& r)
{
  // Without entries nothing follows the bar: "-- 0 |" is a request that is neither pending nor
  // ready.
  std::string s = std::string(r.is_pending() ? "P" : "-") + (r.is_ready() ? "R" : "-") + " " + std::to_string(r.rank()) + " |";
  uint32_t n = 0;
  const RankEntry* e = r.entries(&n);
  for (uint32_t i = 0; i < n; ++i) s += " " + std::to_string(e[i].rank) + ":" + std::to_string(e[i].score) + ":" + e[i].name.c_str();
  return s;
}

// Twenty other players on a board, scores 2000, 1900, ... 100 (ranks 1..20 before the user comes).
void seed_twenty(store::RecordingClient& c, const char* board)
{
  // The ids 100 to 119 stay clear of the user's id 7. A user score of 950 comes after 1000, which
  // is rank 11, and so takes rank 12.
  for (int i = 0; i < 20; ++i) c.seed(board, 100 + i, ("p" + std::to_string(i + 1)).c_str(), 2000 - 100 * i);
}

} // namespace

TEST(RankRequest, WithoutAStoreTheResultIsThePlaceholder)
{
  BoardRig::forget_store();
  // With no store to ask, the name in the placeholder entry comes from this function.
  steam::set_user_name_fn([](char* out, size_t size) {
    std::snprintf(out, size, "sys-user");
    return true;
  });
  ScoreBoard::instance().initialize(nullptr);
  ZoneRankRequest zone;
  zone.submit(10);
  EXPECT_EQ(shown(zone), "-- 0 | 0:0:sys-user");
  zone.request_ranks(10);
  EXPECT_EQ(shown(zone), "-- 0 | 0:0:sys-user");
  EXPECT_EQ(zone.request_id(), -1);
  // The name function is process-wide, so it is cleared for the cases that follow.
  steam::set_user_name_fn(nullptr);
}

TEST(RankRequest, TheCheatRoomSubmitsNothing)
{
  BoardRig rig;
  ZoneRankRequest zone;
  qw::enable_cheat_room();
  // Drops the calls made while the rig started, so the count of zero below is about the submit
  // alone.
  rig.client.clear_log();
  zone.submit(10);
  rig.pump(6);
  EXPECT_EQ(shown(zone), "-- 0 |");
  EXPECT_EQ(rig.client.call_count(), 0u) << rig.client.call(0);
  // fetching is not refused
  zone.request_ranks(3);
  rig.pump(6);
  EXPECT_TRUE(zone.is_ready());
}

TEST(RankRequest, TheEntriesAroundTheOwnRank)
{
  // Three around rank 12 are 11 to 13, and ten are 7 to 16, five before and four after. Rank 1 has
  // nobody before it, so the window moves to 1 to 3 and keeps its size.
  struct Case {
    int32_t score; // the user's, among 2000, 1900, ... 100
    int32_t span;  // 0: the chain after a submit (3)
    int32_t rank;
    int32_t first, last;
  } cases[] = {
      {950, 0, 12, 11, 13},
      {2500, 0, 1, 1, 3},
      {950, 10, 12, 7, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.score) + " span " + std::to_string(c.span));
    BoardRig rig;
    std::string name = "arcade." + std::to_string(c.score) + "." + std::to_string(c.span);
    ArcadeRankRequest req;
    req.set_board(steam::register_score_board(name.c_str()));
    seed_twenty(rig.client, name.c_str());
    req.submit(c.score);
    EXPECT_TRUE(req.is_pending());
    if (c.span) {
      // Lets the submit finish first, because a fetch would abandon a chain that is still running.
      rig.pump(6);
      req.request_ranks(c.span);
    }
    rig.pump(8);
    EXPECT_TRUE(req.is_ready());
    EXPECT_FALSE(req.is_pending());
    EXPECT_EQ(req.rank(), c.rank);
    uint32_t n = 0;
    const RankEntry* e = req.entries(&n);
    ASSERT_EQ(n, uint32_t(c.last - c.first + 1));
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(e[i].rank, c.first + int32_t(i));
    EXPECT_EQ(e[c.rank - c.first].name, "me");
    EXPECT_EQ(e[0].score, 0); // arcade requests leave the scores out
    // A request listens only while it has work under way, so it must be off the board's list
    // before `req` goes out of scope.
    EXPECT_FALSE(ScoreBoard::instance().has_listener(&req));
  }
}

TEST(RankRequest, APlayerNotOnTheBoard)
{
  BoardRig rig;
  ZoneRankRequest zone;
  zone.request_ranks(3);
  rig.pump(6);
  // Rank -1 means the fetch succeeded but the user has no entry. A zone request then shows the
  // user alone, while the experience request below falls back to the top of the board.
  EXPECT_EQ(shown(zone), "-R -1 | -1:0:me");
  EXPECT_STREQ(steam::score_board_name(zone.board()), "Zone");

  GlobalRankRequest xp;
  xp.set_board(steam::register_score_board("char-1.total-xp"));
  seed_twenty(rig.client, "char-1.total-xp");
  xp.request_ranks(3);
  rig.pump(6);
  EXPECT_EQ(shown(xp), "-R -1 | 1:0:p1 2:0:p2 3:0:p3");

  // the experience board takes the profile's total, whatever the argument
  qw::cur_profile().total_xp = 350;
  xp.submit(5);
  rig.pump(8);
  EXPECT_EQ(rig.client.count_calls("upload_score char-1.total-xp 350"), 1u);
  // Seventeen seeded scores, 2000 down to 400, are above 350, hence rank 18; the argument 5 would
  // have given 21.
  EXPECT_EQ(xp.rank(), 18);
}

TEST(RankRequest, NamesAreCutTo27AndKindsWithScoresKeepThem)
{
  BoardRig rig;
  ZoneRankRequest zone;
  zone.request_ranks(3); // registers "Zone"
  rig.pump(6);
  std::string forty(40, 'n');
  rig.client.seed("Zone", 100, forty.c_str(), 77);
  zone.request_ranks(3);
  rig.pump(6);
  // The other player's entry is on the board but isn't shown, since the user has no rank to look
  // around.
  EXPECT_EQ(shown(zone), "-R -1 | -1:0:me");
  zone.submit(5);
  rig.pump(8);
  EXPECT_EQ(shown(zone), "-R 2 | 1:77:" + forty.substr(0, 27) + " 2:5:me");
}

TEST(RankRequest, AFetchAbandonsARunningSubmit)
{
  BoardRig rig;
  ArcadeRankRequest req;
  req.set_board(steam::register_score_board("arcade.a"));
  seed_twenty(rig.client, "arcade.a");
  req.submit(950);
  rig.pump(); // the upload is under way
  req.request_ranks(5);
  rig.pump(8);
  // The upload had already gone out when the fetch took over, so the new score counts and gives
  // rank 12.
  EXPECT_EQ(req.rank(), 12);
  uint32_t n = 0;
  const RankEntry* e = req.entries(&n);
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(e[0].rank, 10);
  // the abandoned chain went no further than its upload
  EXPECT_EQ(rig.client.count_calls("download_entries arcade.a 1 0 0"), 1u);
  EXPECT_EQ(rig.client.count_calls("download_entries arcade.a 0 "), 1u);
}

TEST(RankRequest, ASubmitDuringAFetchWaitsForIt)
{
  BoardRig rig;
  ArcadeRankRequest req;
  req.set_board(steam::register_score_board("arcade.q"));
  seed_twenty(rig.client, "arcade.q");
  rig.client.seed("arcade.q", 7, "me", 950); // rank 12 before the new score
  rig.client.clear_log();
  req.request_ranks(10);
  req.submit(1550); // comes up to rank 6 once uploaded
  EXPECT_TRUE(req.has_queued_submit());
  rig.pump(14);
  // the fetch ran as asked (ten around rank 12), then the upload and its own chain (three around 6)
  std::vector<std::string> main_calls;
  // Keeps only uploads and downloads, so that the order compared below doesn't depend on other
  // calls in the log.
  for (uint32_t i = 0; i < rig.client.call_count(); ++i) {
    std::string c = rig.client.call(i);
    if (c.rfind("download", 0) == 0 || c.rfind("upload", 0) == 0) main_calls.push_back(c);
  }
  std::vector<std::string> want{"download_entries arcade.q 1 0 0", "download_entries arcade.q 0 7 16",
                                "upload_score arcade.q 1550", "download_entries arcade.q 1 0 0",
                                "download_entries arcade.q 0 5 7"};
  EXPECT_EQ(main_calls, want);
  EXPECT_FALSE(req.has_queued_submit());
  EXPECT_EQ(req.rank(), 6);
  uint32_t n = 0;
  req.entries(&n);
  EXPECT_EQ(n, 3u);
}
