#pragma once
// A named scene of the visual world: a flat list of the nodes drawn together. The scene does not own
// its nodes; a node that is destroyed takes itself off every scene that lists it.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"

class Frustum;
struct Matrix4;
class Node3D;

namespace viz3 {

// One visible node of a render call, with what the world sorts it by.
struct CollectedNode {
  Node3D* node;
  float depth;       // view-space depth, positive in front of the camera
  uint32_t priority; // the node's priority, compared unsigned
};

class Scene {
public:
  enum : uint8_t { FlagEnabled = 1u << 0, FlagRetired = 1u << 1 };

  // The name is cut to 27 characters; a scene starts enabled.
  explicit Scene(const char* name);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const FixedName& name() const { return _name; }
  // Appends the node unless it is already listed; refused, with an error, by a retired scene.
  void add(Node3D* node);
  // Takes the first occurrence out, keeping the order of the others.
  void remove(Node3D* node);
  // Empties the list and frees its storage.
  void clear();
  void set_enabled(bool on)
  {
    _flags = on ? uint8_t(_flags | FlagEnabled) : uint8_t(_flags & ~FlagEnabled);
  }
  bool enabled() const { return (_flags & FlagEnabled) != 0; }
  void set_param(float p) { _param = p; }
  float param() const { return _param; }
  const Array<Node3D*>& nodes() const { return _objects; }

  // Updates every node, enabled or not.
  void update(float dt);
  // Appends the nodes of an enabled scene that the camera sees in that layer.
  void collect(const Matrix4& view, const Frustum& frustum, uint32_t layer, Array<CollectedNode>* out);

  // A dying node leaves the list without being touched further.
  void forget(Node3D* node);
  // The world ended while its owner still held the scene: emptied, and kept (so the pointer stays
  // safe to use) with nothing ever added to it again.
  void retire();
  bool retired() const { return (_flags & FlagRetired) != 0; }

private:
  FixedName _name;
  uint8_t _flags = FlagEnabled;
  float _param = 500.0f;
  Array<Node3D*> _objects;
};

} // namespace viz3
