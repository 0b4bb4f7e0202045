/*
 * Reduces a preset's named shading values to 16 bytes and keeps the distinct results in a fixed
 * table, handing back an index. Both evaluate, which finds or appends a block, and update, which
 * replaces one in place, go through pack, so equal parameters give equal bytes. Storing a block
 * raises the dirty flag, and clear drops it. Registration settles the record first, then adds it
 * with the table as provider.
 */
#include "App/Game/qw_ShadingParams.h"

#include <cstring>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_TypeDesc.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"

namespace qw {

namespace {

constexpr const char* ShadingChannel = "qw.RenderPipeline";

// Components just past the range (within 0.001) are kept as they are, as the shaders expect.
float shading_clamp(float c)
{
  if (c <= -0.001f) return 0.0f;
  if (c - 1.0f >= 0.001f) return 1.0f;
  return c;
}

// Truncates rather than rounds, so 0.5 gives 127. The slack shading_clamp lets through vanishes
// here: 1.0009 becomes 255.2 and then 255, -0.0009 becomes -0.2 and then 0.
uint8_t shading_byte(float v) { return uint8_t(int64_t(v * 255.0f) & 0xFF); }

// Names are compared by hash alone and the first match wins. On null, pack skips its write and the
// block's zero-initialised bytes stand.
const viz3::PropIndirection::Value* shading_find(const viz3::PropIndirection::Value* values, uint32_t count,
                                                 const char* name)
{
  const uint32_t hash = FixedName(name).hash();
  for (uint32_t i = 0; i < count; ++i)
    if (values[i].name.hash() == hash) return &values[i];
  Log::error(ShadingChannel, "missing param \"%s\"\n", name);
  return nullptr;
}

} // namespace

ShadingParams& ShadingParams::instance()
{
  static ShadingParams table;
  return table;
}

ShadingParamBlock ShadingParams::pack(const viz3::PropIndirection::Value* values, uint32_t count)
{
  ShadingParamBlock b;
  // Colours go blue, green, red into bytes 0-2 of their word; the scalar takes byte 3.
  const char* colors[3] = {"cool_color", "warm_color", "edge_color"};
  // A warm_color (k = 1) of 1, 0.5, 0 lands in bytes 4 to 6 as 0, 127, 255.
  for (uint32_t k = 0; k < 3; ++k)
    if (const auto* v = shading_find(values, count, colors[k]))
      for (uint32_t c = 0; c < 3; ++c) b.bytes[4 * k + c] = shading_byte(shading_clamp(v->value[2 - c]));
  struct Scalar {
    const char* name;
    uint32_t byte;
  } scalars[4] = {{"tex_luminance_min", 3}, {"tex_luminance_max", 7}, {"edge_lighting_k", 11}, {"edge_opacity", 15}};
  for (const Scalar& s : scalars)
    // Clamped like the colours: unclamped, 1.2 would wrap to byte 50 and a negative value has no byte.
    if (const auto* v = shading_find(values, count, s.name)) b.bytes[s.byte] = shading_byte(shading_clamp(v->value[0]));
  return b;
}

void ShadingParams::evaluate(float out[4], const viz3::PropIndirection::Value* values, uint32_t count)
{
  const ShadingParamBlock b = pack(values, count);
  uint32_t index = 0;
  bool found = false;
  // The comparison sees packed bytes, so 0.500 and 0.501, both 127, share one block.
  for (uint32_t i = 0; i < _count && !found; ++i)
    if (std::memcmp(_blocks[i].bytes, b.bytes, sizeof b.bytes) == 0) index = i, found = true;
  if (!found) {
    if (_count < MaxBlocks) {
      index = _count++;
      _blocks[index] = b;
    } else {
      Log::error(ShadingChannel, "can't have more than %u shading-param blocks\n", MaxBlocks);
    }
  }
  _dirty = true;
  // A float holds every index below MaxBlocks exactly.
  out[0] = float(index);
  out[1] = out[2] = out[3] = 0.0f;
}

void ShadingParams::update(const float value[4], const viz3::PropIndirection::Value* values, uint32_t count)
{
  const uint32_t index = viz3::PropIndirection::to_u32(value[0]);
  const ShadingParamBlock b = pack(values, count);
  if (index >= MaxBlocks) {
    Log::error(ShadingChannel, "can't have more than %u shading-param blocks\n", MaxBlocks);
    return;
  }
  _blocks[index] = b;
  _dirty = true;
}

void ShadingParams::clear()
{
  // Covers all slots, not just the first _count, since update may write any of them. Indices
  // handed out earlier lapse: the next evaluate starts again at 0.
  for (ShadingParamBlock& b : _blocks) b = ShadingParamBlock();
  _count = 0;
  _dirty = false;
}

bool register_shading_indirection(const char* file_name)
{
  FixedName uid("shading");
  if (viz3::PropIndirection::find(uid)) return true;
  static v3_MaterialPropertyIndirection record;
  // Defaults go in before the file is tried, so every path that loads nothing still registers
  // them.
  viz3::PropIndirection::set_defaults(record);
  // A missing file leaves the defaults silently; a file without the record says so.
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotArchive);
  DataTree tree;
  DataParser parser;
  parser.set_use_archive(true);
  io::InStream* in = fs && file_name && fs->exists(file_name) ? fs->open_read(file_name) : nullptr;
  const bool parsed = in && parser.parse(*in, tree);
  if (in) fs->close(in);
  if (parsed && tree.root_node()) {
    const char* type = v3_MaterialPropertyIndirection::da_desc().name();
    if (const DataNode* node = tree.root_node()->find_child(type))
      v3_MaterialPropertyIndirection::da_desc().load(node, &record);
    else
      Log::warning(type, "there's no root-node named \"%s\" in \"%s\"\n", type, file_name);
  }
  if (!record.uid.c_str()[0]) record.uid = uid;
  return viz3::PropIndirection::add(record, &ShadingParams::instance());
}

} // namespace qw
