// Clips come from packages: any record, with its channel sets and channels, must be refused or give a
// clip whose every node can be sampled, dumped and looked up without reading outside what it holds.
#include <cstdint>
#include <cstdlib>

#include "Core/io_MemStream.h"
#include "animation/ani_Clip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  InMemStream s(data, uint32_t(size));
  ani2::Clip clip("fuzz");
  bool ok = clip.load(s);
  if (!ok && clip.node_count()) std::abort();
  if (!ok) return 0;
  volatile float sum = 0;
  for (uint32_t n = 0; n < clip.node_count(); ++n) {
    const ani2::ChannelSet& set = clip.node(n);
    ani2::ChannelSet::State st;
    set.begin(&st);
    for (int step = 0; step < 4; ++step) {
      set.advance(0.37f, &st);
      Vector3 p = ani2::Clip::eval_position(set, st, clip.channel_layout());
      Quaternion q = ani2::Clip::eval_rotation(set, st, clip.channel_layout());
      sum = sum + p.x + p.y + p.z + q.x + q.w;
    }
    if (clip.node_name(n)) clip.find_node(clip.node_name(n));
  }
  clip.dump(size & 1);
  return 0;
}
