#include "Core/core_Updatable.h"

#include <new>

#include "Core/core_Array.h"
#include "Core/core_TimeLine.h"

namespace {

struct Lists {
  Array<Updatable*> active{&mem::tmp_mem()};
  Array<Updatable*> pending{&mem::tmp_mem()};
  uint32_t holes = 0;
  bool updating = false;
  bool sorted = false;
};

// Made on first use and never destroyed: updatables with static storage are built before and die after
// anything a static list object could promise.
Lists& lists()
{
  alignas(Lists) static unsigned char storage[sizeof(Lists)];
  static Lists* l = new (storage) Lists;
  return *l;
}

void add_to(Array<Updatable*>& list, Updatable* u) { list.add(1, &u, 8); }

// Quicksort on the middle element with Hoare partitioning, highest priority first.
void sort_by_priority(Updatable** a, int lo, int hi)
{
  while (lo < hi) {
    int32_t pivot = a[lo + (hi - lo) / 2]->priority();
    int i = lo, j = hi;
    while (i <= j) {
      while (a[i]->priority() > pivot) ++i;
      while (a[j]->priority() < pivot) --j;
      if (i <= j) {
        Updatable* t = a[i];
        a[i] = a[j];
        a[j] = t;
        ++i;
        --j;
      }
    }
    // Recurse into the smaller side so the depth stays logarithmic.
    if (j - lo < hi - i) {
      sort_by_priority(a, lo, j);
      lo = i;
    } else {
      sort_by_priority(a, i, hi);
      hi = j;
    }
  }
}

} // namespace

Updatable::Updatable()
{
  Lists& l = lists();
  add_to(l.updating ? l.pending : l.active, this);
}

Updatable::~Updatable()
{
  // An updatable enters one list once, so the first entry found is the only one.
  Lists& l = lists();
  for (Updatable*& e : l.active)
    if (e == this) {
      e = nullptr;
      ++l.holes;
      return;
    }
  for (Updatable*& e : l.pending)
    if (e == this) {
      e = nullptr;
      return;
    }
}

void Updatable::update_all(float elapsed_ms)
{
  const TimeLine& timeline = TimeLine::instance();
  Lists& l = lists();
  l.updating = true;
  // Newcomers go to the pending list and the dead are only cleared, so the active list neither grows
  // nor moves while it is walked.
  Updatable** entries = l.active.begin();
  const uint32_t n = l.active.count();
  for (uint32_t i = 0; i < n; ++i) {
    Updatable* u = entries[i];
    if (!u || !u->_enabled) continue;
    if (timeline.frozen() && !u->_update_when_frozen) continue;
    u->update(elapsed_ms);
  }
  l.updating = false;

  for (Updatable* u : l.pending)
    if (u) add_to(l.active, u);
  l.pending.clear();

  if (l.holes) {
    // One sweep from the first hole keeps the order and moves each survivor once.
    Updatable** e = l.active.begin();
    const uint32_t count = l.active.count();
    uint32_t w = 0;
    while (w < count && e[w]) ++w;
    for (uint32_t r = w; r < count; ++r)
      if (e[r]) e[w++] = e[r];
    l.active.resize(w);
    l.holes = 0;
  }

  if (!l.sorted) {
    if (l.active.count() > 1) sort_by_priority(l.active.begin(), 0, int(l.active.count()) - 1);
    l.sorted = true;
  }
}

void Updatable::request_sort() { lists().sorted = false; }

uint32_t Updatable::list_count() { return lists().active.count(); }

Updatable* Updatable::list_entry(uint32_t i)
{
  Lists& l = lists();
  return i < l.active.count() ? l.active[i] : nullptr;
}
