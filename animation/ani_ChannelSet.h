#pragma once
// The named channels of one animated node, with the evaluation state that plays them all at once.
#include <cstdint>
#include <memory>

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "animation/ani_Channel.h"

namespace io {
class InStream;
}

namespace ani2 {

class ChannelSet {
public:
  static constexpr uint32_t ChunkMagic = 0x53433241; // "A2CS"

  struct State {
    Array<Channel::State> _chan_state{&mem::tmp_mem()};
  };

  ChannelSet();
  ~ChannelSet();
  ChannelSet(const ChannelSet&) = delete;
  ChannelSet& operator=(const ChannelSet&) = delete;

  float get_duration() const;
  void begin(State* state) const;
  void advance(float dt, State* state) const;

  // Reads an "A2CS" chunk. A wrong magic reads nothing; a channel count the stream cannot hold, or a
  // channel chunk that is refused, empties the set and answers false.
  bool stream_in(io::InStream& s);
  void dump(uint32_t indent) const;

  uint32_t channel_count() const { return _count; }
  const Channel& channel(uint32_t i) const { return _channel[i]; }
  // The channel's name, null for an unnamed channel.
  const char* channel_name(uint32_t i) const { return _channel_name[i]; }

private:
  void clear();

  NameTable _names;
  std::unique_ptr<const char*[]> _channel_name;
  std::unique_ptr<Channel[]> _channel;
  uint32_t _count = 0;
};

} // namespace ani2
