#pragma once
// Materials: every registered material lives in one global table found by the hash of its uid, every
// preset in one table found by (material uid hash, preset uid hash). Materials read their record from a
// block of a material set, publish global shader values to all their variants, and share the message
// log and the texture hook that building presets and programs reports to.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_FixedString.h"
#include "visual3d/v3_MaterialDesc.h"

class MessageLog;

namespace io {
class InStream;
}

namespace rhi {
class ShaderSet;
class Texture;
} // namespace rhi

namespace viz3 {

class MaterialPreset;
class MaterialSet;
class MaterialVariant;

// A program's name: its source's base name and the defines its signature chooses.
using ShaderName = FixedString<507>;

// The game's hook through which presets get their textures by name.
class TextureAcquirer {
public:
  virtual ~TextureAcquirer() = default;
  virtual rhi::Texture* acquire(const char* name) = 0;
};

class Material {
public:
  static constexpr uint32_t MaxVariants = 256;

  Material();
  ~Material();
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  // One material record into the description; false, after the error, for counts past the limits or a
  // damaged name table.
  bool read(io::InStream& s);
  const v3_Material& desc() const { return _desc; }
  uint32_t variant_count() const { return _variants.count(); }
  MaterialVariant* variant(uint32_t i) const { return i < _variants.count() ? _variants[i] : nullptr; }

  // Reads one material from one block of a set and enters it in the table (replacing an entry of the
  // same uid; the replaced material stays alive, since presets and packets point into it). Null when
  // the record is refused.
  static Material* register_block(const void* data, uint32_t size);
  static Material* find(uint32_t uid_hash);
  static bool copy_by_uid(uint32_t uid_hash, v3_Material* out);
  static FixedName get_uid(const Material* material);
  // Warns and gives null for an unknown pair.
  static MaterialPreset* find_preset(const FixedName& material_uid, const FixedName& preset_uid);
  // False, after the error, when the pair is taken; the caller then disposes of its preset.
  static bool add_preset(const FixedName& material_uid, const FixedName& preset_uid, MaterialPreset* preset);
  // Enters a loaded preset under its (material, uid) pair; a duplicate is destroyed after the error.
  static bool register_preset(MaterialPreset* preset);
  // Resolves every preset of the table, in table order.
  static void resolve_presets();
  // The materials, then the presets, of one set, in block order; presets are left unresolved. The set
  // remembers what it entered, and takes it out again when it is unloaded (`release_set`).
  static void register_set(MaterialSet& set);
  static void add_set(MaterialSet& set) { register_set(set); }
  // What the set entered leaves the tables: its presets are destroyed (the presets derived from them
  // lose their base, their users are told), its materials are retired: presets and packets of other
  // packages may still draw with their variants, so they stay alive, and a later set with the same
  // record takes the retired material back instead of making another.
  static void release_set(MaterialSet& set);
  // Materials out of the table but kept alive (replaced or retired).
  static uint32_t retired_count();
  // Loads the package when it is not loaded, registers its material sets and resolves every preset.
  static int load_from_package(const char* package_name);
  // The defines chosen by the signature, in pin order, joined by "-".
  static void signature_text(const Material* material, const uint32_t* signature, uint32_t count,
                             da::String256* out);
  static uint32_t material_count();

  // The variant for the signature, built on its first request; null when it cannot be built. Variants
  // never move, so a material holds at most 256.
  static MaterialVariant* get_variant(Material* material, const uint32_t* signature, uint32_t count);
  // Writes the value into the Global buffers of every pass of every variant of every material that
  // declares the property; true when some variant declares it in all its passes.
  static bool set_global_prop(const FixedName& prop, const float* value);
  // Binds the texture to the sampler of that name in every material: in the texture sets there are, and
  // in those presets make later for samplers they give no texture of their own.
  static void set_global_texture(const FixedName& sampler, uint32_t texture);
  // The texture bound by set_global_texture, or the invalid handle.
  static uint32_t global_texture(uint32_t sampler_hash);
  // "<base>--" then "-<define>" per pin; the base name alone for a material without pins.
  static void program_name(const Material* material, const char* source_path, const uint32_t* signature,
                           uint32_t count, ShaderName* out);
  // The shader set named after the material, or null.
  static const rhi::ShaderSet* find_shader_set(const Material& material);

  static void set_texture_acquirer(TextureAcquirer* acquirer);
  static rhi::Texture* acquire_texture(const char* name);
  // Where building presets, variants and programs also adds its errors; null by default.
  static MessageLog* message_log();
  static void set_message_log(MessageLog* log);
  // True while the tables free their materials at exit.
  static bool exiting();

private:
  v3_Material _desc;
  Array<MaterialVariant*> _variants;
  // The hash of the record the material was read from: an identical later record revives it.
  uint32_t _record_hash = 0;
};

} // namespace viz3
