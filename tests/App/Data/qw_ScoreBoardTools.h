#pragma once
// A leaderboard rig for tests: a started recording store, the score board initialized over it, and a
// listener that writes down every notification as text.
#include <string>
#include <vector>

#include "App/Data/steam_ScoreBoard.h"
#include "App/Data/steam_Steam.h"
#include "App/Data/qw_Switches.h"
#include "Services/store/store_RecordingClient.h"
#include "tests/support/support_FakeClock.h"

namespace test {

struct BoardEvents : ScoreBoard::Listener {
  std::vector<std::string> seen;
  // "submitted <id>", "failed <id>", "self <id> <rank> <score> <valid> <name>", "ranks <id> <count>: r:s:v:name ..."
  void on_score_submitted(int32_t id) override { seen.push_back("submitted " + std::to_string(id)); }
  void on_request_failed(int32_t id) override { seen.push_back("failed " + std::to_string(id)); }
  void on_self_rank(int32_t id, RankRecord r) override
  {
    seen.push_back("self " + std::to_string(id) + " " + std::to_string(r.rank) + " " + std::to_string(r.score) + " " +
                   std::to_string(int(r.valid)) + " " + r.name);
  }
  void on_ranks(int32_t id, const RankRecord* r, int32_t count) override
  {
    std::string s = "ranks " + std::to_string(id) + " " + std::to_string(count) + ":";
    for (int32_t i = 0; i < count; ++i)
      s += r[i].valid ? " " + std::to_string(r[i].rank) + ":" + std::to_string(r[i].score) + ":" + r[i].name : " -";
    seen.push_back(s);
  }
};

struct BoardRig {
  support::FakeClock clock;
  store::RecordingClient client{"me", 7};
  explicit BoardRig(bool start_store = true)
  {
    forget_store();
    steam::set_client(&client);
    if (start_store) {
      client.start();
      Steam_Init();
    }
    ScoreBoard::instance().initialize(nullptr);
  }
  ~BoardRig() { forget_store(); }
  // Each case starts from a store never started, a board with fresh pools and ids, and the cheat room
  // off; the workers
  // unregister from the client they called, so the board goes before the client.
  static void forget_store()
  {
    if (ScoreBoard::instance().initialized()) ScoreBoard::instance().uninitialize();
    Steam_Shutdown();
    steam::set_client(nullptr);
    qw::reset_switches();
  }
  void pump(int n = 1)
  {
    for (int i = 0; i < n; ++i) ScoreBoard::instance()._update();
  }
  static void spend(void* clock, double ms) { static_cast<support::FakeClock*>(clock)->advance_ms(ms); }
  void set_costs(double pump_ms, double call_ms) { client.set_time_costs(pump_ms, call_ms, &spend, &clock); }
};

} // namespace test
