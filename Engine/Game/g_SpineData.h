#pragma once
// The "SpineModel" resource: the atlas, skeleton data and animation-state data that every Spine model of
// one name shares. The three live in one reference-counted block; each model holds the block it was
// made from, so a duplicate record or a package reload swaps in a new block while the old one stays
// until its last model goes.
#include <cstdint>
#include <memory>

#include "Core/core_NameTable.h"
#include "resources/rc_Resource.h"

namespace sk2d {
struct Atlas;
struct AtlasPage;
struct SkeletonData;
struct AnimationStateData;
} // namespace sk2d

namespace game {

struct SpineBlock {
  sk2d::Atlas* atlas = nullptr;
  sk2d::SkeletonData* data = nullptr;
  sk2d::AnimationStateData* state_data = nullptr;
  uint32_t refs = 1;

  void acquire() { ++refs; }
  // Frees the block with its last reference.
  void release();
  // Blocks not yet freed, for the tests.
  static uint32_t live_count();
};

class SpineData : public Resource {
public:
  static constexpr const char* ClassName = "SpineModel";
  static constexpr const char* Channel = "game::SpineData";
  static constexpr uint8_t Version = 1;
  // The handle table keeps types below 31; one of its own keeps a spine handle from passing for another kind.
  static constexpr uint32_t HandleType = 5;

  explicit SpineData(const char* name);
  ~SpineData() override;

  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  uint32_t handle() const { return _handle; }
  // The current block (null before a load); a user that keeps it acquires it.
  SpineBlock* block() const { return _block; }
  const char* tag_name() const { return _tag_name; }
  float tag_value() const { return _tag_value; }

  // The class pool, made and entered into the resource cache on first use; dropped by unregister.
  static void register_class();
  static void unregister_class();
  static bool class_registered();

private:
  uint32_t _handle = 0;
  std::unique_ptr<NameTable> _names;
  const char* _tag_name = nullptr;
  float _tag_value = 0.0f;
  SpineBlock* _block = nullptr;
};

// The atlas reader's page hook: the page takes the "Texture3" resource of its path (handle and size);
// a missing one leaves the invalid handle and 0 x 0.
void spine_atlas_page_texture(sk2d::AtlasPage* page, const char* path, void* user);

} // namespace game
