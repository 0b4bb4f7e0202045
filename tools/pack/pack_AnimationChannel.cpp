/*
 * Writes one channel as a 24-byte header followed by 24 bytes per key; an override of 0 or more
 * changes only its header field, not the keys.
 */
#include "tools/pack/pack_AnimationChannel.h"

#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_AnimationChannel(const AnimationChannel& c)
{
  Bytes b;
  b.raw("A2CH", 4);
  b.u32(c.data_type);
  b.u32(c.interp_type);
  b.u16(c.pre_behaviour);
  b.u16(c.post_behaviour);
  b.u32(c.stride_override >= 0 ? uint32_t(c.stride_override) : 24u);
  b.u32(c.size_override >= 0 ? uint32_t(c.size_override) : uint32_t(c.keys.size() * 24));
  for (const AnimationChannelKey& k : c.keys) {
    b.u32(k.type);
    b.f32(k.time);
    if (c.data_type == 11) {
      b.i32(k.int_value);
      // Three zero words keep an int1 key at 24 bytes.
      for (int i = 1; i < 4; ++i) b.f32(0.0f);
    } else {
      for (float v : k.val) b.f32(v);
    }
  }
  return b.take();
}

} // namespace pack
