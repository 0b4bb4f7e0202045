#pragma once
// "Animation2": a compiled skeletal clip. Per animated node a channel set gives its position and
// rotation over time; an optional motive node tells how far the whole body travels.
#include <cstdint>
#include <memory>

#include "Core/core_NameTable.h"
#include "Core/core_Quaternion.h"
#include "Core/core_Vector.h"
#include "animation/ani_ChannelSet.h"
#include "resources/rc_Resource.h"

namespace ani2 {

class Clip : public Resource {
public:
  static constexpr uint8_t Version = 7;
  static constexpr const char* ClassName = "Animation2";
  enum ChannelLayout : uint32_t {
    layoutAngles = 1,     // x, y, z, then angles a (about y), b (about x), c (about z), float1 each
    layoutQuaternion = 2, // a float3 position and a float4 rotation
  };

  explicit Clip(const char* name);
  ~Clip() override;

  static void register_class();
  static void unregister_class();
  static ResourcePoolBase* pool();
  // The clip's entry in the core's handle table, 0 when there is no such clip.
  static uint32_t find_handle(const char* name);

  static Vector3 eval_position(const ChannelSet& set, const ChannelSet::State& state, uint32_t layout);
  static Quaternion eval_rotation(const ChannelSet& set, const ChannelSet::State& state, uint32_t layout);

  void dump(int verbosity) override;
  // The record is always little-endian. Its counts and chunks are checked against the stream; a
  // truncated or malformed record is refused and leaves the clip empty.
  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  int32_t find_node(const char* name) const;
  float get_duration() const;

  uint32_t channel_layout() const { return _channel_layout; }
  uint32_t node_count() const { return _node_count; }
  const ChannelSet& node(uint32_t i) const { return _node[i]; }
  const char* node_name(uint32_t i) const { return _node_name[i]; }
  int32_t motive_node() const { return _motive_node; }
  const Vector3& motive_offset() const { return _motive_offset; }
  uint32_t handle() const { return _handle; }

private:
  void clear();

  NameTable _names;
  uint32_t _channel_layout = layoutAngles;
  uint32_t _node_count = 0;
  std::unique_ptr<ChannelSet[]> _node;
  std::unique_ptr<const char*[]> _node_name;
  int32_t _motive_node = -1;
  Vector3 _motive_offset;
  uint32_t _handle = 0;
};

} // namespace ani2
