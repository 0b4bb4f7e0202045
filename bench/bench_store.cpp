// The leaderboard module's pump on the local store: eight uploads, eight own-rank requests and eight
// range requests in flight, each cycle pumped until every one answered; against the same 24 answers
// taken straight from the store's boards (no workers, no call results). And one safe store write
// (temporary file, checked writes, flush, rename).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/Data/steam_ScoreBoard.h"
#include "App/Data/steam_Steam.h"
#include "Core/dbg_Log.h"
#include "Services/store/store_LocalClient.h"

namespace {

constexpr int Players = 100;

struct Counting final : ScoreBoard::Listener {
  int answers = 0;
  void on_score_submitted(int32_t) override { ++answers; }
  void on_request_failed(int32_t) override { ++answers; }
  void on_self_rank(int32_t, RankRecord) override { ++answers; }
  void on_ranks(int32_t, const RankRecord*, int32_t) override { ++answers; }
};

// The local client in memory, with a way in for the other players' entries.
struct BenchStore final : store::LocalClient {
  BenchStore() : LocalClient(settings()) {}
  static store::LocalSettings settings()
  {
    store::LocalSettings s;
    s.persona = "me";
    s.user_id = 7;
    return s;
  }
  void seed(const char* board, store::UserId user, int32_t score)
  {
    if (store::BoardHandle b = board_handle(board, true)) put_entry(uint32_t(b - 1), user, "other", score);
  }
};

BenchStore& bench_client()
{
  static BenchStore* c = [] {
    Log::set_verbosity(0);
    auto* client = new BenchStore;
    client->start();
    for (int b = 0; b < 8; ++b) {
      std::string name = "bench." + std::to_string(b);
      for (int p = 0; p < Players; ++p) client->seed(name.c_str(), 100 + p, p * 10);
    }
    steam::set_client(client);
    Steam_Init();
    ScoreBoard::instance().initialize(nullptr);
    return client;
  }();
  return *c;
}

void BM_ScoreBoardPump(benchmark::State& state)
{
  bench_client();
  ScoreBoard& board = ScoreBoard::instance();
  uint32_t ids[8];
  for (int b = 0; b < 8; ++b) ids[b] = steam::register_score_board(("bench." + std::to_string(b)).c_str());
  Counting listener;
  board.add_listener(&listener);
  int64_t pumps = 0, score = 0;
  for (auto _ : state) {
    listener.answers = 0;
    for (int b = 0; b < 8; ++b) {
      board.submit_score(ids[b], int32_t(++score % 1000));
      board.get_self_rank(ids[b]);
      board.get_ranks(ids[b], 40, 10);
    }
    while (listener.answers < 24) {
      board._update();
      ++pumps;
    }
  }
  board.remove_listener(&listener);
  state.counters["us_per_pump"] =
      benchmark::Counter(double(pumps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                         benchmark::Counter::OneK::kIs1000);
  state.counters["pumps_per_cycle"] = double(pumps) / double(state.iterations());
}
BENCHMARK(BM_ScoreBoardPump)->Unit(benchmark::kMicrosecond);

// The peer: the same uploads, own ranks and ranges read off the boards directly.
void BM_BoardsDirect(benchmark::State& state)
{
  BenchStore& c = bench_client();
  store::LocalClient::RankedEntry out[Players + 1];
  int64_t score = 0;
  uint32_t boards[8];
  for (int b = 0; b < 8; ++b)
    for (uint32_t i = 0; i < c.board_count(); ++i)
      if (std::string(c.board_name(i)) == "bench." + std::to_string(b)) boards[b] = i;
  for (auto _ : state) {
    for (int b = 0; b < 8; ++b) {
      std::string name = "bench." + std::to_string(b);
      c.seed(name.c_str(), 7, int32_t(++score % 1000));
      uint32_t n = c.ranked_entries(boards[b], out, Players + 1);
      int32_t own = -1;
      for (uint32_t i = 0; i < n; ++i)
        if (out[i].user == 7) own = out[i].rank;
      benchmark::DoNotOptimize(own);
      n = c.ranked_entries(boards[b], out, Players + 1);
      int32_t sum = 0;
      for (uint32_t i = 39; i < 49 && i < n; ++i) sum += out[i].score;
      benchmark::DoNotOptimize(sum);
    }
  }
}
BENCHMARK(BM_BoardsDirect)->Unit(benchmark::kMicrosecond);

// One upload that changes the board, written to disk the safe way.
void BM_SafeStoreWrite(benchmark::State& state)
{
  char dir[] = "/tmp/tarnis-bench-store-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string path = std::string(dir) + "/quillwind-store.tc";
  store::LocalSettings s;
  s.path = path.c_str();
  s.persona = "me";
  s.user_id = 7;
  store::LocalClient c(s);
  c.start();
  struct Ignore final : store::CallListener {
    void on_call_result(const store::CallResult&) override {}
  } ignore;
  store::CallHandle h = c.find_or_create_board("bench", store::SortMethod::Descending, store::DisplayType::Numeric);
  c.register_call(h, &ignore);
  c.run_callbacks();
  int32_t score = 0;
  for (auto _ : state) {
    c.upload_score(1, store::UploadMethod::KeepBest, ++score); // always better: always written
    c.run_callbacks();
  }
  std::remove(path.c_str());
  rmdir(dir);
}
BENCHMARK(BM_SafeStoreWrite)->Unit(benchmark::kMicrosecond);

} // namespace
