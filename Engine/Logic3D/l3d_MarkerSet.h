#pragma once
// Named markers of a level tile ("MarkerSet2"), found by name patterns.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_NameTable.h"
#include "Engine/Logic3D/l3d_Marker.h"
#include "resources/rc_Resource.h"

namespace l3d {

class MarkerSet : public Resource {
public:
  static constexpr uint8_t Version = 5;

  explicit MarkerSet(const char* name);
  ~MarkerSet() override;

  bool load(io::InStream& s) override;
  bool unload() override { return true; }
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }
  void dump(int detail) override;

  // Markers whose name matches the wildcard pattern, in set order, appended to out when given; the count.
  uint32_t find(const char* pattern, Array<Marker*>* out) const;
  uint32_t marker_count() const { return _markers.count(); }
  Marker* marker(uint32_t i) const { return _markers[i]; }
  uint32_t handle_id() const { return _handle; }

  // The set's handle in the core's handle table, 0 when no set has that name.
  static uint32_t find_handle(const char* name);
  static const FixedName& class_name();
  static void register_class();
  static void unregister_class();

private:
  void clear_markers();

  uint32_t _handle = 0;
  NameTable _names;
  Array<Marker*> _markers; // owned; kept in place across re-reads
};

} // namespace l3d
