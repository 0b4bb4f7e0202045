/*
 * Walks the data tree and the type descriptors side by side, matching attributes to plain members
 * and child nodes to structs or arrays, and recursing into each matched child. Problems are
 * collected rather than stopping at the first.
 */
#include "tools/pack/pack_DescribedCheck.h"

#include <cstring>

#include "Core/da_DataTree.h"
#include "Core/da_TypeDesc.h"

namespace pack {

namespace {

// The member the name stands for in this type or its bases, of the wanted shape.
const da::Member* described_member(const da::TypeDesc& desc, const char* name, bool node)
{
  // The type's own members are searched before its base's, so the most derived match wins.
  for (const da::TypeDesc* d = &desc; d; d = d->base()) {
    for (uint32_t i = 0; i < d->member_total(); ++i) {
      const da::Member& m = d->member(i);
      bool nested = m.kind() == da::kindStruct || m.kind() == da::kindArray;
      if (nested == node && std::strcmp(m.name(), name) == 0) return &m;
    }
  }
  return nullptr;
}

} // namespace

bool check_described(const DataNode& node, const da::TypeDesc& desc, const std::string& path,
                     std::vector<std::string>* problems)
{
  bool ok = true;
  for (uint32_t i = 0; i < node.attribute_count(); ++i) {
    const char* name = node.attribute(i)->name();
    if (described_member(desc, name, false)) continue;
    problems->push_back(path + "/" + name + ": no attribute of that name in \"" + desc.name() + "\"");
    ok = false;
  }
  for (uint32_t i = 0; i < node.child_count(); ++i) {
    const DataNode* child = node.child(i);
    // A child without a name is looked up as empty text, since strcmp can't take null.
    const char* name = child->name() ? child->name() : "";
    std::string child_path = path + "/" + name;
    const da::Member* m = described_member(desc, name, true);
    if (!m) {
      problems->push_back(child_path + ": no record or list of that name in \"" + desc.name() + "\"");
      ok = false;
      // Without a member there is no type to check the child's contents against, so only the child
      // itself is reported.
      continue;
    }
    const da::TypeDesc& nested = m->kind() == da::kindStruct ? m->_struct->type() : m->_array->type();
    // Unlike &&, this still makes the call when ok is already false, so later branches are
    // reported too.
    ok &= check_described(*child, nested, child_path, problems);
  }
  return ok;
}

} // namespace pack
