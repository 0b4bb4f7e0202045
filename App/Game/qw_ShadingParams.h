#pragma once
// The shading-parameter table behind the "shading" material indirection: each preset's shading
// parameters (cool, warm and edge colours, luminance range, edge lighting and opacity) packed into a
// 16-byte block; a preset's property holds the index of its block. The record of the indirection's
// parameters and their defaults comes from "config/v3indirect--shading-param.tc". The render pipeline
// uploads the table as a texture; until it exists the table only gives presets their indices.
#include <cstdint>

#include "visual3d/v3_PropIndirection.h"

namespace qw {

struct ShadingParamBlock {
  uint8_t bytes[16] = {};
};

class ShadingParams final : public viz3::PropIndirection::Provider {
public:
  static constexpr uint32_t MaxBlocks = 1024;
  static constexpr const char* FileName = "config/v3indirect--shading-param.tc";

  // The one table of the program; registered as the provider of the indirection it reads.
  static ShadingParams& instance();

  // Packs the parameters; a missing one is reported and counts as 0.
  static ShadingParamBlock pack(const viz3::PropIndirection::Value* values, uint32_t count);
  // The index of the byte-identical block, appended when new; block 0 once the table is full.
  void evaluate(float out[4], const viz3::PropIndirection::Value* values, uint32_t count) override;
  // Overwrites the block at value[0].
  void update(const float value[4], const viz3::PropIndirection::Value* values, uint32_t count);
  void clear();

  uint32_t count() const { return _count; }
  const ShadingParamBlock& block(uint32_t i) const { return _blocks[i < MaxBlocks ? i : 0]; }
  bool dirty() const { return _dirty; }
  void set_clean() { _dirty = false; }
  // Marks the table for upload, as if a block had changed.
  void mark_dirty() { _dirty = true; }

private:
  ShadingParamBlock _blocks[MaxBlocks];
  uint32_t _count = 0;
  bool _dirty = false;
};

// Reads the indirection's record (defaults when the file is missing or lacks it) and registers it with
// the table as provider, once; presets resolved before this report the indirection as unknown, so the
// start-up calls it before the first materials load. True when the indirection is registered.
bool register_shading_indirection(const char* file_name = ShadingParams::FileName);

} // namespace qw
