#pragma once
// The members almost every part description begins with: where the part's node hangs (on the entity's
// node, or on a socket or bone of one of the entity's skeletal meshes), its local transform and a
// spawn-event name; and the placement helpers the visual parts share.
//
// A Desc with these members derives from PartBaseDesc and its described type names it as its base
// (`d.set_base(&PartBaseDesc::da_desc)`), so loading, resetting and dumping the Desc take the base
// members first. `da::reset_defaults(desc)` on such a Desc resets only the base members.
#include <type_traits>

#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Core/da_Serializable.h"
#include "Core/da_TypeDesc.h"
#include "Engine/Game/g_Handle.h"

class Node3D;

namespace game {

// The nested types, each registered under its own name ("attach", "local_xform", "offset", ...).
struct PartAttach {
  FixedName target;     // part id of the skeletal mesh; empty: the entity's first skeletal mesh
  da::String64 locator; // socket, else bone, of that mesh; empty: hang on the entity's node
  DA_DESCRIBED(PartAttach);
};
struct PartOffset {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  DA_DESCRIBED(PartOffset);
};
struct PartRotation { // degrees
  float x = 0.0f, y = 0.0f, z = 0.0f;
  DA_DESCRIBED(PartRotation);
};
struct PartScale {
  float x = 1.0f, y = 1.0f, z = 1.0f;
  DA_DESCRIBED(PartScale);
};
struct PartLocalXform {
  PartOffset offset;
  PartRotation rotation;
  PartScale scale;
  DA_DESCRIBED(PartLocalXform);
};

// "game.EntityPart.Base.Desc" ("part_Base").
struct PartBaseDesc {
  FixedName spawn_event; // kept with the Desc; no part acts on it
  PartAttach attach;
  PartLocalXform local_xform;
  DA_DESCRIBED(PartBaseDesc);
};

// The degree factor of every part angle.
constexpr float PartDegToRad = 0.017453289f;

// L = T(offset) x Rz x Ry x Rx x S(scale): a point is scaled, turned about x, y, then z, then moved.
// Without rotation (the billboard's form): T x S.
Matrix4 build_local_xform(const PartLocalXform& lx, bool with_rotation = true);

// Places a part's node by the base members: with a locator, on that socket (local = socket frame x
// local) or bone (local = local) of the skeletal mesh the Desc's target names, through
// Entity::attach_to_skeletal_mesh; without one, as a child of the entity's node at local. A failed
// attach leaves the node without parent at local, in world coordinates, and returns false.
bool place_part_node(Handle part, Node3D* node, Node3D* entity_node, const PartBaseDesc& desc, const Matrix4& local);

// A part's teardown: the node leaves its parent (entity node, bone or socket) and keeps its world
// placement.
void detach_part_node(Node3D* node);

} // namespace game

namespace da {
// Resets the base members of a part Desc (the Desc's own members are its own initialiser's).
template <class T>
  requires std::is_base_of_v<game::PartBaseDesc, T>
void reset_defaults(T* object)
{
  if (object) game::PartBaseDesc::da_desc().reset(static_cast<game::PartBaseDesc*>(object));
}
} // namespace da
