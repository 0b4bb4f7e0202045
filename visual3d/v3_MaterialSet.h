#pragma once
// Material sets ("MaterialSet3"): the compiled records of materials and presets as opaque blocks,
// streamed in from packages. Registering a set makes every material record a live material and every
// preset record a preset in the tables; the caller then resolves the presets.
#include <cstdint>

#include "Core/core_Array.h"
#include "resources/rc_Resource.h"

namespace viz3 {

class Material;
class MaterialPreset;

class MaterialSet : public Resource {
public:
  static constexpr const char* ClassName = "MaterialSet3";
  static constexpr uint8_t Version = 9;

  struct Block {
    uint32_t size = 0;
    uint8_t* data = nullptr;
  };

  explicit MaterialSet(const char* name);
  ~MaterialSet() override;

  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  const Array<Block>& material_blocks() const { return _materials; }
  const Array<Block>& preset_blocks() const { return _presets; }

  static void register_class();
  static void unregister_class();
  static uint32_t class_id();

private:
  friend class Material;
  // Count, then (size, bytes) per block; false, with the set left empty, when the record cannot hold them.
  bool read_blocks(io::InStream& s, Array<Block>* out, const char* what);

  Array<Block> _materials;
  Array<Block> _presets;
  uint32_t _handle = 0;
  // What registering the set entered in the material and preset tables; it leaves them on unload.
  Array<Material*> _entered_materials;
  Array<MaterialPreset*> _entered_presets;
};

} // namespace viz3
