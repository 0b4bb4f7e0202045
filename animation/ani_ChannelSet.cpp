/*
 * Reads a group of keyframe channels and their names from a chunk and plays them in step.
 * stream_in() fills the name table, the channels and the name pointers together, and a failure
 * past the magic empties all three. begin() sizes a caller-owned State to one entry per channel,
 * and advance() then moves those entries by a time step. Playing does not change the set, so
 * several States can run on it.
 */
#include "animation/ani_ChannelSet.h"

#include <cstring>

#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"

namespace ani2 {

namespace {

uint32_t channel_set_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

// The smallest channel entry: an "A2CH" chunk without keys and its name index.
constexpr uint32_t MinChannelEntryBytes = 24 + 4;

} // namespace

ChannelSet::ChannelSet() : _names(&mem::str_mem()) {}

ChannelSet::~ChannelSet() { clear(); }

void ChannelSet::clear()
{
  _channel.reset();
  _channel_name.reset();
  _count = 0;
  _names.clear();
}

float ChannelSet::get_duration() const
{
  float d = 0.0f;
  for (uint32_t i = 0; i < _count; ++i)
    if (_channel[i].get_duration() > d) d = _channel[i].get_duration();
  return d;
}

void ChannelSet::begin(State* state) const
{
  // If the array cannot be resized, no channel is begun.
  if (!state->_chan_state.resize(_count)) return;
  for (uint32_t i = 0; i < _count; ++i) {
    state->_chan_state[i] = Channel::State();
    _channel[i].begin(&state->_chan_state[i]);
  }
}

void ChannelSet::advance(float dt, State* state) const
{
  // A state begun on another set is not played.
  if (state->_chan_state.count() != _count) return;
  for (uint32_t i = 0; i < _count; ++i) _channel[i].advance(dt, &state->_chan_state[i]);
}

bool ChannelSet::stream_in(io::InStream& s)
{
  if (channel_set_bytes_left(s) < 4) return false;
  uint32_t magic = s.read_uint32();
  // Stepping back after the peek leaves a chunk of another kind unread, and the set keeps its
  // content because clear() comes later.
  s.back(4);
  if (magic != ChunkMagic) return false;
  clear();
  s.read_uint32();
  if (!_names.read(s)) return false;
  if (channel_set_bytes_left(s) < 4) {
    Log::error("ani2::Clip", "channel set ends before its channel count, refused\n");
    clear();
    return false;
  }
  uint32_t m = s.read_uint32();
  // The product needs 64 bits: 153391690 channels take at least 4294967320 bytes, which would wrap
  // to 24 in 32 bits and pass. Testing here also bounds the allocations below.
  if (uint64_t(m) * MinChannelEntryBytes > channel_set_bytes_left(s)) {
    Log::error("ani2::Clip", "%u channels do not fit the %u bytes left, refused\n", m, channel_set_bytes_left(s));
    clear();
    return false;
  }
  _channel.reset(new Channel[m]);
  _channel_name.reset(new const char*[m]);
  _count = m;
  for (uint32_t i = 0; i < m; ++i) _channel_name[i] = nullptr;
  for (uint32_t i = 0; i < m; ++i) {
    if (!_channel[i].stream_in(s) || channel_set_bytes_left(s) < 4) {
      Log::error("ani2::Clip", "channel [%u] of the set cannot be read, refused\n", i);
      clear();
      return false;
    }
    uint32_t name = s.read_uint32();
    // An index outside the name table leaves the channel unnamed instead of refusing the set.
    _channel_name[i] = name < _names.count() ? _names.get(name) : nullptr;
  }
  return true;
}

void ChannelSet::dump(uint32_t indent) const
{
  char pad[64];
  uint32_t n = indent < sizeof(pad) - 1 ? indent : uint32_t(sizeof(pad) - 1);
  std::memset(pad, ' ', n);
  pad[n] = 0;
  for (uint32_t i = 0; i < _count; ++i) {
    Log::printf("%schannel [%02u] \"%s\"\n", pad, i, _channel_name[i] ? _channel_name[i] : "");
    _channel[i].dump(indent + 2);
  }
}

} // namespace ani2
