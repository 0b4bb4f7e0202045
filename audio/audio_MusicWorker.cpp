#include "audio/audio_MusicWorker.h"

#include <atomic>

#include "Core/core_Array.h"
#include "Core/dbg_Log.h"
#include "Core/mt_CriticalSection.h"
#include "Core/mt_Event.h"
#include "Core/mt_Runnable.h"
#include "Core/mt_ScopedLock.h"
#include "Core/mt_Semaphore.h"
#include "Core/mt_ThreadPool.h"
#include "audio/audio_MusicStreamOGG.h"

namespace music_worker {

namespace {

struct RingEntry {
  MusicStreamOGG* stream;
  Command code;
  Argument arg;
};

bool contains_stream(const Array<MusicStream*>& list, const MusicStream* s)
{
  for (const MusicStream* e : list)
    if (e == s) return true;
  return false;
}

void remove_stream(Array<MusicStream*>& list, const MusicStream* s)
{
  for (uint32_t i = list.count(); i-- > 0;)
    if (list[i] == s) list.remove(i);
}

class WorkerJob final : public mt::Runnable {
public:
  void run() override;
  // From the closing pool: the audio system was never uninitialised.
  void request_stop() override;
};

// Made once and never destroyed: streams and the pool's worker may reach it while the process ends.
struct State {
  CriticalSection registry_lock;
  Array<MusicStream*> registry{&mem::std_mem()};
  Array<MusicStream*> fresh{&mem::std_mem()};
  Array<MusicStream*> dead{&mem::std_mem()};
  // Only the worker touches the active list.
  Array<MusicStream*> active{&mem::std_mem()};

  RingEntry ring[RingSize] = {};
  uint32_t read_index = 0;
  uint32_t write_index = 0;
  Semaphore pending{0, int32_t(RingSize)};
  Semaphore free_entries{int32_t(RingSize), int32_t(RingSize)};

  CriticalSection flag_lock;
  std::atomic<bool> stop_flag{true};
  std::atomic<bool> started{false};
  Event completion{false};
  WorkerJob job;

  std::atomic<void (*)(int)> pass_hook{nullptr};
  std::atomic<uint32_t> passes{0};
  std::atomic<uint32_t> posted{0}, taken{0};
  std::atomic<bool> sleeping{false};
  std::atomic<uint32_t> activated{0};
  std::atomic<uint32_t> active_size{0};
};

State& state()
{
  static State* s = new State;
  return *s;
}

// Without a stream to feed (none, or none playing) there is nothing to do between commands: the worker
// sleeps until the next post (a stop posts an empty entry), so a game without music spends no processor
// time on it.
bool wait_command(State& st, bool idle)
{
  if (!idle) return st.pending.try_wait(3);
  st.sleeping.store(true);
  {
    // A stream that entered meanwhile either sees the flag and wakes the worker, or is seen here.
    ScopedLock<CriticalSection> hold(st.registry_lock);
    idle = st.fresh.count() == 0;
  }
  if (idle) st.pending.wait();
  st.sleeping.store(false);
  return idle || st.pending.try_wait(0);
}

void run_commands(State& st)
{
  bool idle;
  {
    ScopedLock<CriticalSection> hold(st.registry_lock);
    idle = st.fresh.count() == 0 && st.dead.count() == 0;
  }
  // The active list is the worker's own: no lock.
  for (uint32_t i = 0; idle && i < st.active.count(); ++i)
    if (static_cast<MusicStreamOGG*>(st.active[i])->needs_service()) idle = false;
  for (; wait_command(st, idle); idle = false) {
    RingEntry e = st.ring[st.read_index];
    st.read_index = (st.read_index + 1) % RingSize;
    st.free_entries.signal();
    if (!e.stream) {
      st.taken.fetch_add(1, std::memory_order_acq_rel);
      break;
    }
    bool dead;
    {
      ScopedLock<CriticalSection> hold(st.registry_lock);
      dead = contains_stream(st.dead, e.stream);
    }
    if (!dead) e.stream->execute(e.code, e.arg);
    st.taken.fetch_add(1, std::memory_order_acq_rel);
  }
}

void merge_lists(State& st)
{
  ScopedLock<CriticalSection> hold(st.registry_lock);
  for (MusicStream* s : st.dead) {
    remove_stream(st.active, s);
    remove_stream(st.fresh, s);
  }
  st.dead.clear();
  for (MusicStream* s : st.fresh) st.active.add(1, &s);
  st.activated.fetch_add(st.fresh.count(), std::memory_order_relaxed);
  st.fresh.clear();
  st.active_size.store(st.active.count(), std::memory_order_relaxed);
}

void WorkerJob::run()
{
  State& st = state();
  for (;;) {
    st.passes.fetch_add(1, std::memory_order_acq_rel);
    if (void (*hook)(int) = st.pass_hook.load(std::memory_order_acquire)) hook(0);
    run_commands(st);
    if (void (*hook)(int) = st.pass_hook.load(std::memory_order_acquire)) hook(1);
    merge_lists(st);
    for (MusicStream* s : st.active) static_cast<MusicStreamOGG*>(s)->service();
    if (st.stop_flag.load(std::memory_order_acquire)) {
      for (MusicStream* s : st.active) static_cast<MusicStreamOGG*>(s)->release_playback();
      {
        ScopedLock<CriticalSection> hold(st.registry_lock);
        for (MusicStream* s : st.fresh) static_cast<MusicStreamOGG*>(s)->release_playback();
      }
      break;
    }
  }
  {
    ScopedLock<CriticalSection> hold(st.flag_lock);
    st.started.store(false, std::memory_order_release);
  }
  st.completion.signal();
}

// An empty entry wakes a sleeping worker so that it sees the stop flag.
void post_wake(State& st)
{
  st.free_entries.wait();
  st.ring[st.write_index] = RingEntry{nullptr, Command(0), Argument{nullptr}};
  st.write_index = (st.write_index + 1) % RingSize;
  st.posted.fetch_add(1, std::memory_order_acq_rel);
  st.pending.signal();
}

void WorkerJob::request_stop()
{
  State& st = state();
  st.stop_flag.store(true, std::memory_order_release);
  post_wake(st);
}

} // namespace

void enter(MusicStream* s)
{
  State& st = state();
  {
    ScopedLock<CriticalSection> hold(st.registry_lock);
    st.registry.add(1, &s);
    st.fresh.add(1, &s);
  }
  // A sleeping worker takes the newcomer in at once, as a running one does in its next pass.
  if (st.sleeping.load() && running()) post_wake(st);
}

void leave(MusicStream* s)
{
  State& st = state();
  ScopedLock<CriticalSection> hold(st.registry_lock);
  remove_stream(st.registry, s);
  st.dead.add(1, &s);
}

CriticalSection& registry_lock() { return state().registry_lock; }

bool running() { return state().started.load(std::memory_order_acquire); }

void post(MusicStreamOGG* s, Command code, Argument arg)
{
  State& st = state();
  if (!running()) {
    // Nobody would ever take the command, and a post would block for good once the ring is full.
    // With no worker nothing else touches the streams, so a destruction can be done here.
    if (code == CmdDestroy && s) {
      s->execute(code, arg);
      return;
    }
    Log::warning("MusicStreamOGG", "music worker not running, command %u dropped\n", uint32_t(code));
    return;
  }
  st.free_entries.wait();
  st.ring[st.write_index] = RingEntry{s, code, arg};
  st.write_index = (st.write_index + 1) % RingSize;
  st.posted.fetch_add(1, std::memory_order_acq_rel);
  st.pending.signal();
}

void set_pass_hook(void (*hook)(int)) { state().pass_hook.store(hook, std::memory_order_release); }

uint32_t pass_count() { return state().passes.load(std::memory_order_acquire); }

void wake()
{
  if (running()) post_wake(state());
}

bool quiet()
{
  State& st = state();
  return st.sleeping.load(std::memory_order_acquire) &&
         st.taken.load(std::memory_order_acquire) == st.posted.load(std::memory_order_acquire);
}

uint32_t activated_count() { return state().activated.load(std::memory_order_relaxed); }

uint32_t active_count() { return state().active_size.load(std::memory_order_relaxed); }

} // namespace music_worker

void start_music_streams()
{
  using namespace music_worker;
  State& st = state();
  ScopedLock<CriticalSection> hold(st.flag_lock);
  if (st.started.load(std::memory_order_relaxed)) return;
  st.completion.reset();
  st.stop_flag.store(false, std::memory_order_release);
  st.started.store(true, std::memory_order_release);
  if (!ThreadPool::instance().run(&st.job)) {
    st.started.store(false, std::memory_order_release);
    Log::error("MusicStreamOGG", "music worker not started\n");
  }
}

void stop_music_streams()
{
  using namespace music_worker;
  State& st = state();
  bool wait;
  {
    ScopedLock<CriticalSection> hold(st.flag_lock);
    st.stop_flag.store(true, std::memory_order_release);
    wait = st.started.load(std::memory_order_acquire);
  }
  if (wait) {
    post_wake(st);
    st.completion.wait();
  }
}

void refresh_music_volumes()
{
  using namespace music_worker;
  State& st = state();
  // Posting can wait for the worker, and the worker needs this lock for its merge: the list is copied
  // under the lock and the volumes are posted after it is released. A stream whose destruction was
  // posted is left out; the others cannot go before this returns, as only this thread destroys them.
  Array<MusicStream*> streams(&mem::tmp_mem());
  {
    ScopedLock<CriticalSection> hold(st.registry_lock);
    for (MusicStream* s : st.registry)
      if (!s->doomed()) streams.add(1, &s);
  }
  for (MusicStream* s : streams) s->apply_volume(s->volume());
}
