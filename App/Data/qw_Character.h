#pragma once
// One playable character as its file "char-*.tc*" describes it: identity, package, entity types, UI
// look and the parts that can be re-skinned with their variants.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"

namespace character {

struct Variant {
  FixedName uid{""};
  da::String64 display_name;
  da::String64 mesh_skin_name;
  DA_DESCRIBED(Variant);
};

// A skinnable part; its first variant is the default look.
struct Part {
  FixedName uid{""};
  da::String64 display_name;
  FixedName entity_part{""};
  CArray<Variant, 16> variant;
  DA_DESCRIBED(Part);
};

struct VisualSkin {
  CArray<Part, 4> part;
  DA_DESCRIBED(VisualSkin);
};

} // namespace character

struct qw_Character : da::Described<qw_Character> {
  int32_t uid = 0;
  da::String64 display_name;
  uint8_t is_hidden = 0;
  da::String64 package;
  FixedName entity_type{""};
  FixedName ui_atlas{""};
  uint32_t ui_color = 0xFFFFFFFFu;
  FixedName voice_entity_type{""};
  FixedName dressup_motion{""};
  character::VisualSkin visual_skin;
  DA_DESCRIBED(qw_Character);
};
