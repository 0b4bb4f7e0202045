#pragma once
// The bone hierarchy a skinned mesh is built on, streamed in from "MeshSkeleton" records and never
// changed afterwards: named bones with parents, mirror partners and rest transforms, their inverse bind
// matrices, aliases (further names of bones) and sockets (named attachment frames on bones).
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Core/core_NameTable.h"
#include "resources/rc_Resource.h"

class MeshSkeletonInst;

class MeshSkeleton : public Resource {
public:
  static constexpr uint8_t Version = 5;
  static constexpr uint32_t BoneRecordSize = 148;
  static constexpr uint32_t AliasRecordSize = 8;
  static constexpr uint32_t SocketRecordSize = 32;
  // A socket on the mesh itself rather than on a bone.
  static constexpr int32_t MeshSocketBone = -2;
  // Alias storage the resource does not own.
  static constexpr uint32_t NotOwnedBit = 1u << 27;

  struct Bone {
    const char* name;
    const char* node_name; // the name animation clips address the bone by
    int32_t parent;        // -1 for a root
    int32_t mirror;        // -1 for none
    float reserved;
    Matrix4 rest; // relative to the parent
  };
  struct Alias {
    uint32_t name; // index into the names
    uint32_t bone;
  };
  struct Socket {
    const char* name;
    int32_t bone; // MeshSocketBone for the mesh itself
    Matrix4 frame; // relative to the bone (or the mesh)
  };

  explicit MeshSkeleton(const char* name);
  ~MeshSkeleton() override;

  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }
  // The bone tree, the motive bone, aliases, mirror pairs and sockets, through the log's plain print.
  void dump(int detail) override;

  // -2 for a null or empty name; the first bone of that name, else the bone of the first alias of that
  // name, else -1.
  int32_t find_part(const char* name) const;
  // The alias of that name, or -1 (also for an empty name).
  int32_t find_alias(const char* name) const;
  // The first socket of that name, or -1 (also for an empty name).
  int32_t find_socket(const char* name) const;

  uint32_t bone_count() const { return _bones.count(); }
  const Bone& bone(uint32_t i) const { return _bones[i]; }
  const Matrix4& inverse_bind(uint32_t i) const { return _inverse_binds[i]; }
  uint32_t alias_count() const { return _alias_word & ~NotOwnedBit; }
  const Alias& alias(uint32_t i) const { return _aliases[i]; }
  // The alias's name, null when its index lies outside the names.
  const char* alias_name(uint32_t i) const;
  uint32_t socket_count() const { return _sockets.count(); }
  const Socket& socket(uint32_t i) const { return _sockets[i]; }
  // find_part of the name of the socket's bone, found once at load (-2 for a socket on the mesh, or
  // for a bone without a name).
  int32_t socket_part(uint32_t i) const { return i < _socket_parts.count() ? _socket_parts[i] : -1; }
  // Every parent index is below its child's, so model-space transforms take one forward pass.
  bool parents_first() const { return _parents_first != 0; }

  static const FixedName& class_name();
  // The class's pool in the resource cache, made once; the visual world registers and unregisters it.
  static void register_resource_class();
  static void unregister_resource_class();

private:
  friend class MeshSkeletonInst;
  void clear_content();
  void free_aliases();
  // Its content is about to change or go: every instance bound to it is unbound first.
  void unbind_users();
  void dump_bone(uint32_t i, uint32_t depth) const;

  NameTable _names;
  Array<Bone> _bones;
  Array<Matrix4> _inverse_binds;
  Alias* _aliases = nullptr;
  uint32_t _alias_word = 0;
  Array<Socket> _sockets;
  Array<int32_t> _socket_parts;
  uint8_t _parents_first = 1;
  // The instances bound to the skeleton (they read its bones), told when it goes.
  mutable Array<MeshSkeletonInst*> _users{&mem::tmp_mem()};
};
