/*
 * Streams in a skeleton record, answers name lookups on it and prints it. Loading reads names,
 * bones, aliases and sockets in that order, because the later parts hold indices into the earlier
 * ones; each count is held against the bytes left before memory is taken, and a refusal past the
 * header leaves the content empty. Bones and sockets keep pointers into the name table, so
 * everything is cleared together. Instances that read the bones are listed in _users and unbound
 * before the content changes or goes.
 */
#include "visual3d/v3_MeshSkeleton.h"

#include <cmath>
#include <cstring>

#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Core/core_Quaternion.h"
#include "Core/mem_Allocator.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/v3_MeshSkeletonInst.h"

namespace {

constexpr const char* skeleton_channel = "MeshSkeleton";
constexpr uint32_t SkeletonNoIndex = 0xFFFFFFFFu;
constexpr uint32_t SkeletonMeshBone = 0xFFFFFFFEu;

uint64_t skeleton_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

// Stored column by column.
Matrix4 read_skeleton_matrix(io::InStream& s)
{
  Matrix4 m;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m(r, c) = s.read_float();
  return m;
}

// Rx(rx) x Ry(ry) x Rz(rz) with the offset in the translation column.
Matrix4 socket_frame(float x, float y, float z, float rx, float ry, float rz)
{
  // Angles are in radians. With rz a quarter turn and the others zero, m(0, 1) is -1 and m(1, 0)
  // is 1, which turns the x axis onto y.
  const float cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry);
  const float cz = std::cos(rz), sz = std::sin(rz);
  Matrix4 m;
  m(0, 0) = cy * cz;
  m(0, 1) = -cy * sz;
  m(0, 2) = sy;
  m(1, 0) = sx * sy * cz + cx * sz;
  m(1, 1) = -sx * sy * sz + cx * cz;
  m(1, 2) = -sx * cy;
  m(2, 0) = -cx * sy * cz + sx * sz;
  m(2, 1) = cx * sy * sz + sx * cz;
  m(2, 2) = cx * cy;
  m.set_translation(Vector3{x, y, z});
  return m;
}

// Values that print as zero print without a sign, whatever rounding left behind.
double skeleton_dump_value(float v) { return std::fabs(v) < 0.0005f ? 0.0 : double(v); }

ResourcePool<MeshSkeleton>*& skeleton_pool()
{
  static ResourcePool<MeshSkeleton>* pool = nullptr;
  return pool;
}

} // namespace

MeshSkeleton::MeshSkeleton(const char* name)
    : Resource(name), _names(&mem::str_mem()), _bones(&mem::tmp_mem()), _inverse_binds(&mem::tmp_mem()),
      _sockets(&mem::tmp_mem())
{
}

MeshSkeleton::~MeshSkeleton()
{
  unbind_users();
  free_aliases();
}

// Relies on unbind() taking the instance out of _users, as nothing here shrinks the list; the
// count is read again after each one.
void MeshSkeleton::unbind_users()
{
  while (_users.count()) _users[_users.count() - 1]->unbind();
}

const FixedName& MeshSkeleton::class_name()
{
  static const FixedName name("MeshSkeleton");
  return name;
}

void MeshSkeleton::free_aliases()
{
  if (_aliases && !(_alias_word & NotOwnedBit)) mem::free(_aliases);
  _aliases = nullptr;
  _alias_word = 0;
}

void MeshSkeleton::clear_content()
{
  _names.clear();
  _bones.clear();
  _inverse_binds.clear();
  _sockets.clear();
  _socket_parts.clear();
  free_aliases();
  // Loading only ever lowers this flag, so it has to start at 1; it also holds when there are no
  // bones.
  _parents_first = 1;
}

bool MeshSkeleton::unload()
{
  unbind_users();
  // Socket and alias names point into the names, so they go with them.
  clear_content();
  return true;
}

bool MeshSkeleton::load(io::InStream& s)
{
  ResourceHeader h;
  // Nothing has been unbound or cleared at this point, so a rejected header leaves the earlier
  // bones and their users in place.
  if (!read_resource_header(s, *this, skeleton_channel, Version, &h)) return false;
  // A reload replaces the bones the instances read; their owners bind them again.
  unbind_users();
  clear_content();
  const auto refuse = [this](const char* what, uint32_t i) {
    Log::error(skeleton_channel, "\"%s\": %s (%u), record refused\n", _name.c_str(), what, i);
    clear_content();
    return false;
  };
  if (!_names.read(s)) return refuse("damaged name table", 0);
  const auto name_at = [this](uint32_t index) { return _names.get(index); };

  // With fewer than four bytes left the count becomes 0xFFFFFFFF, which the size check after it
  // refuses. Aliases and sockets are counted the same way.
  const uint32_t bones = skeleton_bytes_left(s) >= 4 ? s.read_uint32() : SkeletonNoIndex;
  if (uint64_t(bones) * BoneRecordSize > skeleton_bytes_left(s)) return refuse("bone count past the record", bones);
  if (!_bones.resize(bones) || !_inverse_binds.resize(bones)) return refuse("no memory for the bones", bones);
  for (uint32_t i = 0; i < bones; ++i) {
    Bone& b = _bones[i];
    // The reads follow the record's field order: two name indices, parent, mirror, one float, then
    // the inverse bind before the rest matrix, 20 + 64 + 64 = 148 bytes.
    b.name = name_at(s.read_uint32());
    b.node_name = name_at(s.read_uint32());
    const uint32_t parent = s.read_uint32(), mirror = s.read_uint32();
    b.reserved = s.read_float();
    _inverse_binds[i] = read_skeleton_matrix(s);
    b.rest = read_skeleton_matrix(s);
    // Indices past the bones would be read as bones; a bone of its own would loop the recompute.
    if (parent != SkeletonNoIndex && (parent >= bones || parent == i)) return refuse("bad parent of bone", i);
    if (mirror != SkeletonNoIndex && mirror >= bones) return refuse("bad mirror of bone", i);
    b.parent = parent == SkeletonNoIndex ? -1 : int32_t(parent);
    b.mirror = mirror == SkeletonNoIndex ? -1 : int32_t(mirror);
    if (b.parent > int32_t(i)) _parents_first = 0;
  }
  // When each parent lies below its child no loop is possible, so the walk is needed only
  // otherwise. A chain that reaches a root takes fewer steps than there are bones; two bones with
  // parents 1 and 0 get to step 3 and are refused.
  if (!_parents_first) {
    // Parents that loop among themselves never reach a root.
    for (uint32_t i = 0; i < bones; ++i) {
      uint32_t steps = 0;
      for (int32_t p = _bones[i].parent; p != -1; p = _bones[uint32_t(p)].parent)
        if (++steps > bones) return refuse("parents of bone loop", i);
    }
  }

  const uint32_t aliases = skeleton_bytes_left(s) >= 4 ? s.read_uint32() : SkeletonNoIndex;
  // Widened to 64 bits so that a large count cannot wrap: 0x20000000 aliases of 8 bytes would come
  // to 0 in 32 bits and pass.
  if (uint64_t(aliases) * AliasRecordSize > skeleton_bytes_left(s)) return refuse("alias count past the record", aliases);
  if (aliases) {
    _aliases = static_cast<Alias*>(mem::alloc(size_t(aliases) * AliasRecordSize));
    if (!_aliases) return refuse("no memory for the aliases", aliases);
    _alias_word = aliases;
    for (uint32_t i = 0; i < aliases; ++i) {
      _aliases[i].name = s.read_uint32();
      _aliases[i].bone = s.read_uint32();
      // dump indexes the bones with this value unchecked. The name index needs no test here, since
      // alias_name gives null for one outside the names.
      if (_aliases[i].bone >= bones) return refuse("alias on no bone", i);
    }
  }

  const uint32_t sockets = skeleton_bytes_left(s) >= 4 ? s.read_uint32() : SkeletonNoIndex;
  if (uint64_t(sockets) * SocketRecordSize > skeleton_bytes_left(s)) return refuse("socket count past the record", sockets);
  if (!_sockets.resize(sockets)) return refuse("no memory for the sockets", sockets);
  for (uint32_t i = 0; i < sockets; ++i) {
    Socket& k = _sockets[i];
    k.name = name_at(s.read_uint32());
    const uint32_t bone = s.read_uint32();
    float v[6];
    for (float& f : v) f = s.read_float();
    // The marker for the mesh itself would fail the range test, so it is let through first.
    if (bone != SkeletonMeshBone && bone >= bones) return refuse("socket on no bone", i);
    k.bone = bone == SkeletonMeshBone ? MeshSocketBone : int32_t(bone);
    k.frame = socket_frame(v[0], v[1], v[2], v[3], v[4], v[5]);
  }
  // Readers of socket transforms reach the pose part by the bone's name; the names do not change until
  // the next load, so neither does the part.
  if (!_socket_parts.resize(sockets)) return refuse("no memory for the sockets", sockets);
  for (uint32_t i = 0; i < sockets; ++i) {
    const Socket& k = _sockets[i];
    // Resolved by name, so duplicates lead to the first: if bones 3 and 7 share a name, a socket
    // on 7 gets part 3.
    _socket_parts[i] = k.bone == MeshSocketBone ? -2 : find_part(_bones[uint32_t(k.bone)].name);
  }
  return true;
}

const char* MeshSkeleton::alias_name(uint32_t i) const
{
  return i < alias_count() ? _names.get(_aliases[i].name) : nullptr;
}

int32_t MeshSkeleton::find_part(const char* name) const
{
  if (!name || !*name) return -2;
  for (uint32_t i = 0; i < _bones.count(); ++i)
    if (_bones[i].name && std::strcmp(_bones[i].name, name) == 0) return int32_t(i);
  // Aliases store name indices, so the text is turned into an index once and then compared as a
  // number. Bones were tried before this and win over an alias of the same name.
  const int at = _names.find(name);
  if (at < 0) return -1;
  for (uint32_t i = 0; i < alias_count(); ++i)
    if (_aliases[i].name == uint32_t(at)) return int32_t(_aliases[i].bone);
  return -1;
}

int32_t MeshSkeleton::find_alias(const char* name) const
{
  if (!name || !*name) return -1;
  const int at = _names.find(name);
  if (at < 0) return -1;
  for (uint32_t i = 0; i < alias_count(); ++i)
    if (_aliases[i].name == uint32_t(at)) return int32_t(i);
  return -1;
}

int32_t MeshSkeleton::find_socket(const char* name) const
{
  if (!name || !*name) return -1;
  for (uint32_t i = 0; i < _sockets.count(); ++i)
    if (_sockets[i].name && std::strcmp(_sockets[i].name, name) == 0) return int32_t(i);
  return -1;
}

// Prints a bone and then its subtree, depth first, scanning all bones for children at each level.
// An empty string padded to depth * 2 makes the indent, so depth 3 adds 6 spaces.
void MeshSkeleton::dump_bone(uint32_t i, uint32_t depth) const
{
  const Bone& b = _bones[i];
  Log::printf("%*s    [%02u] \"%s\"   (%s)\n", int(depth * 2), "", i, b.name ? b.name : "",
              b.node_name ? b.node_name : "");
  // The record was refused unless the parents form a tree, so the depth is bounded by the bone count.
  for (uint32_t c = 0; c < _bones.count(); ++c)
    if (_bones[c].parent == int32_t(i)) dump_bone(c, depth + 1);
}

void MeshSkeleton::dump(int)
{
  const auto text = [](const char* t) { return t ? t : ""; };
  const uint32_t n = _bones.count();
  Log::printf("%s (%u bones) :\n", _name.c_str(), n);
  for (uint32_t i = 0; i < n; ++i)
    if (_bones[i].parent < 0) dump_bone(i, 0);
  // Guarded because n - 1 would wrap for a skeleton without bones.
  if (n) Log::printf("  motive-bone : [%02u] \"%s\"\n", n - 1, text(_bones[n - 1].name));
  Log::printf("  aliases (%u) :\n", alias_count());
  for (uint32_t i = 0; i < alias_count(); ++i)
    Log::printf("  \"%s\" -> \"%s\"\n", text(alias_name(i)), text(_bones[_aliases[i].bone].name));
  Log::printf("  mirroring :\n");
  for (uint32_t i = 0; i < n; ++i)
    if (_bones[i].mirror >= 0)
      Log::printf("    %s - %s\n", text(_bones[i].name), text(_bones[uint32_t(_bones[i].mirror)].name));
  Log::printf("  sockets (%u) :\n", _sockets.count());
  for (uint32_t i = 0; i < _sockets.count(); ++i) {
    const Socket& k = _sockets[i];
    Log::printf("    [%u] \"%s\"\n", i, text(k.name));
    Log::printf("      bone     : \"%s\"\n", k.bone == MeshSocketBone ? "<none>" : text(_bones[uint32_t(k.bone)].name));
    const Vector3 t = k.frame.translation();
    Log::printf("      offset   : {%.3f %.3f %.3f}\n", skeleton_dump_value(t.x), skeleton_dump_value(t.y),
                skeleton_dump_value(t.z));
    // 57.29579 is 180 / pi, so an angle of 1.5708 prints as 90.000.
    const Vector3 r = decompose_matrix(k.frame, false) * 57.29579f;
    Log::printf("      rotation : {%.3f %.3f %.3f}\n", skeleton_dump_value(r.x), skeleton_dump_value(r.y),
                skeleton_dump_value(r.z));
  }
}

void MeshSkeleton::register_resource_class()
{
  ResourcePool<MeshSkeleton>*& pool = skeleton_pool();
  if (!pool) pool = new ResourcePool<MeshSkeleton>(class_name().c_str(), 64);
  ResourceCache& rc = ResourceCache::instance();
  // A repeated call makes no second pool and registers nothing while the cache already returns
  // this one.
  if (rc.class_pool(pool->class_info().hash()) != pool) rc.register_class(pool);
}

void MeshSkeleton::unregister_resource_class()
{
  ResourcePool<MeshSkeleton>*& pool = skeleton_pool();
  if (!pool) return;
  // Taken out of the cache before the delete, so that the cache is not left with a freed pool; the
  // pointer set to null lets a later registration make a new one.
  ResourceCache::instance().unregister_class(pool);
  delete pool;
  pool = nullptr;
}
