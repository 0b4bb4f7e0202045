/*
 * Builds, searches and copies a tree of named nodes with typed attributes. Nodes, attributes,
 * texts and the per-node lists are placed in regions owned by the tree, while two flat arrays
 * record every node and attribute so that clear can run their destructors. A node's id is its
 * index in the node array, which is why nodes are not removed singly. create_root has to come
 * first, since add_node and add_attribute accept only existing ids; get_node and get_attribute
 * then walk down from the root by name. Pointers into the tree are good until clear or
 * destruction.
 */
#include "Core/da_DataTree.h"

#include <cstring>
#include <new>
#include <utility>

#include "Core/core_Hash.h"
#include "Core/core_Path.h"
#include "Core/core_StringUtil.h"
#include "Core/core_Utf.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_RegionAlloc.h"

namespace {
const char* const DataTreeChannel = "DataTree";

// Arrays hold no pointers to themselves, so their bytes can trade places without copying elements.
template <class T>
void swap_bits(T& a, T& b)
{
  alignas(T) unsigned char t[sizeof(T)];
  std::memcpy(t, static_cast<void*>(&a), sizeof(T));
  std::memcpy(static_cast<void*>(&a), static_cast<void*>(&b), sizeof(T));
  std::memcpy(static_cast<void*>(&b), t, sizeof(T));
}
constexpr size_t PathBuffer = 256;
// Capacities stay multiples of the step but double as the arrays grow, so a tree of a few hundred
// thousand attributes is built with a few dozen reallocations instead of one per step.
uint32_t growth_step(uint32_t count, uint32_t step)
{
  // With step 16, a count of 10 gives 16 and a count of 100 gives 96, so from the second step on
  // each growth adds nearly as much as is already there.
  uint32_t s = count / step * step;
  return s < step ? step : s;
}

} // namespace

DataNode* DataNode::find_child(const char* name) const
{
  if (!name) return nullptr;
  for (DataNode* c : _child)
    if (std::strcmp(c->_name, name) == 0) return c;
  return nullptr;
}

da::Attribute* DataNode::find_attribute(const char* name) const
{
  if (!name) return nullptr;
  // Only hashes are compared, one integer per attribute; the stored ones were computed with the
  // same calc_hash in add_attribute.
  uint32_t h = calc_hash(name);
  for (da::Attribute* a : _attribute)
    if (a->hash() == h) return a;
  return nullptr;
}

uint32_t DataNode::find_children(const char* pattern, Array<DataNode*>* out) const
{
  if (!out) return 0;
  // Earlier contents of the caller's array are dropped, so results of several patterns do not add
  // up in it.
  out->clear();
  for (DataNode* c : _child)
    if (StringUtil::wildcard_match(pattern, c->_name)) out->add(1, &c);
  return out->count();
}

uint32_t DataNode::find_attributes(const char* pattern, Array<da::Attribute*>* out) const
{
  if (!out) return 0;
  out->clear();
  for (da::Attribute* a : _attribute)
    if (StringUtil::wildcard_match(pattern, a->name())) out->add(1, &a);
  return out->count();
}

DataTree::DataTree() : _node(&mem::tmp_mem()), _attributes(&mem::tmp_mem()) {}

DataTree::~DataTree()
{
  clear();
}

void DataTree::clear()
{
  // The defines' texts lie in the string pool released below, so the slots must be emptied along
  // with it.
  clear_defines();
  // Destructors run while the regions still hold the objects and the nodes' lists. Releasing a
  // pool before these two loops would leave them walking freed memory.
  for (DataNode* n : _node) n->~DataNode();
  for (da::Attribute* a : _attributes) a->~Attribute();
  _node.clear();
  _attributes.clear();
  _string_pool.release();
  _wstring_pool.release();
  _node_pool.release();
  _attribute_pool.release();
  _list_pool.release();
  // The cached names point into the released string pool; a slot left filled would make the next
  // add_attribute compare against freed text.
  for (NameSlot& n : _names) n = NameSlot();
  _root = -1;
}

DataNode* DataTree::new_node(const char* name)
{
  void* p = _node_pool.alloc(sizeof(DataNode));
  char* copy = _string_pool.copy(name);
  mem::Allocator* lists = _list_pool.allocator();
  // Everything is allocated before the node is constructed. What was obtained before a failure
  // stays in the regions until clear.
  if (!p || !copy || !lists) return nullptr;
  auto* n = new (p) DataNode(lists);
  n->_name = copy;
  // Taken before the node is added, so the id equals the index the node is about to get.
  n->_id = _node.count();
  n->_tree = this;
  if (_node.add(1, &n, growth_step(_node.count(), _node_step)) == ArrayFailed) {
    // A node that did not get into the array would be missed by clear, so it is destroyed here.
    n->~DataNode();
    return nullptr;
  }
  return n;
}

void DataTree::create_root()
{
  // A tree that already has nodes is left alone. This makes the root the first node, which is why
  // its id can be set to 0 below.
  if (_root >= 0 || _node.count() != 0) return;
  TASSERT_MSG(_node.count() == 0, "_node.count() == 0");
  if (!new_node("/")) return;
  _root = 0;
  // Error messages are switched back on here, so set_quiet(true) has to follow create_root to have
  // an effect.
  _quiet = false;
}

int32_t DataTree::add_node(uint32_t parent, const char* name)
{
  TASSERT(name);
  if (parent >= _node.count()) {
    Log::error(DataTreeChannel, "invalid parent ID (%u), aborting add_node()\n", parent);
    return -1;
  }
  if (!name) return -1;
  // Sibling names are not checked for duplicates. A second child of the same name gets its own id,
  // but find_child and get_node reach only the first.
  DataNode* n = new_node(name);
  if (!n) return -1;
  DataNode* par = _node[parent];
  if (par->_child.add(1, &n, growth_step(par->_child.count(), 8)) == ArrayFailed) {
    // The node stays in the id table (ids must stay dense) but hangs under nobody.
    return -1;
  }
  return int32_t(n->_id);
}

da::Attribute* DataTree::add_attribute(uint32_t node, const char* name, const char* source_text)
{
  if (node >= _node.count()) {
    Log::error(DataTreeChannel, "invalid node ID (%u), aborting add_attribute()\n", node);
    return nullptr;
  }
  void* p = _attribute_pool.alloc(sizeof(da::Attribute));
  if (!p) return nullptr;
  const char* source = nullptr;
  if (source_text && !(source = _string_pool.copy(source_text))) return nullptr;
  // The name lives in the tree's pool with the attribute, not in a heap block of its own; a name met
  // lately is shared with its hash.
  const char* text = name ? name : "";
  const size_t length = std::strlen(text);
  // Picks one of 64 slots from the length and the first and last characters. For "id" that is 2*31
  // + 105*7 + 100 = 897, and 897 & 63 = 1. The mask works only while NameSlots is a power of two.
  NameSlot& slot = _names[(length * 31u + uint8_t(text[0]) * 7u + (length ? uint8_t(text[length - 1]) : 0u)) &
                          (NameSlots - 1)];
  // Different names can share a slot, so the full text is compared. On a mismatch the slot is
  // overwritten, while the older text stays in the pool for the attributes that borrowed it.
  if (!slot.text || slot.length != length || std::memcmp(slot.text, text, length) != 0) {
    const char* pooled = _string_pool.copy(text, length);
    if (!pooled) return nullptr;
    slot.text = pooled;
    slot.length = uint32_t(length);
    slot.hash = calc_hash(pooled);
  }
  // Constructed only once the texts are in place, so the early returns above leave no object that
  // needs destroying.
  auto* a = new (p) da::Attribute();
  a->_name.borrow(slot.text, slot.hash);
  a->_source = source;
  if (_attributes.add(1, &a, growth_step(_attributes.count(), _attribute_step)) == ArrayFailed) {
    a->~Attribute();
    return nullptr;
  }
  DataNode* owner = _node[node];
  // On failure here the attribute is already in _attributes and clear will destroy it; destroying
  // it here as well would do that twice.
  if (owner->_attribute.add(1, &a, growth_step(owner->_attribute.count(), 8)) == ArrayFailed) return nullptr;
  return a;
}

DataNode* DataTree::get_node(const char* path) const
{
  if (!path || path[0] != '/') {
    if (!_quiet) Log::error(DataTreeChannel, "invalid path (%s), should start with '/'\n", path ? path : "");
    return nullptr;
  }
  if (_root < 0) {
    if (!_quiet) Log::error(DataTreeChannel, "attempt to get node in empty tree, aborting\n");
    return nullptr;
  }
  size_t len = std::strlen(path);
  if (len >= PathBuffer) {
    // Cutting would find a different node; a path this long names nothing.
    if (!_quiet) Log::error(DataTreeChannel, "invalid path (%s), longer than %u characters\n", path, unsigned(PathBuffer - 1));
    return nullptr;
  }
  // The walk writes terminators over the slashes, so it works on a copy of the path.
  char buf[PathBuffer];
  std::memcpy(buf, path, len + 1);
  DataNode* node = _node[uint32_t(_root)];
  char* p = buf + 1;
  for (;;) {
    char* slash = std::strchr(p, '/');
    if (slash) *slash = 0;
    // For "/config/video" the first pass looks up "config" and the second "video", where no slash
    // is left and the node is returned. The path "/" looks for a child with an empty name and does
    // not give the root. There is no backtracking: of two siblings with the same name only the
    // first is entered.
    DataNode* c = node->find_child(p);
    if (!c) {
      if (!_quiet) Log::error(DataTreeChannel, "\"%s\" has no childs named \"%s\"\n", node->_name, p);
      return nullptr;
    }
    node = c;
    if (!slash) return node;
    p = slash + 1;
  }
}

int32_t DataTree::get_node_id(const char* path) const
{
  return node_id(get_node(path));
}

int32_t DataTree::node_id(const DataNode* node) const
{
  // The id alone proves nothing, since other trees use the same numbers. The owner and the entry
  // in the table must both agree.
  if (!node || node->_tree != this || node->_id >= _node.count() || _node[node->_id] != node) return -1;
  return int32_t(node->_id);
}

da::Attribute* DataTree::get_attribute(const char* path) const
{
  if (_root < 0) {
    if (!_quiet) Log::error(DataTreeChannel, "attempt to get node in empty tree, aborting\n");
    return nullptr;
  }
  if (!path) return nullptr;
  if (*path == '/') ++path;
  char buf[512];
  char* tokens[32];
  uint32_t count = 0;
  StringUtil::tokenize(path, "/.", buf, sizeof buf, 32, tokens, &count);
  // At least one node name and the attribute name are needed, so the root's own attributes cannot
  // be reached by path.
  if (count < 2) return nullptr;
  DataNode* node = _node[uint32_t(_root)];
  // "/node/child.attribute" gives three tokens: the loop descends through the first two and the
  // last is looked up as the attribute. A missing node or attribute gives null without a message,
  // unlike in get_node.
  for (uint32_t i = 0; i + 1 < count; ++i) {
    node = node->find_child(tokens[i]);
    if (!node) return nullptr;
  }
  return node->find_attribute(tokens[count - 1]);
}

bool DataTree::copy_node(const DataNode* source, uint32_t parent, bool recursive)
{
  if (!source) return false;
  if (source->_tree == this) {
    // Copy out first so the source does not change while this tree grows under it.
    DataTree tmp;
    tmp.create_root();
    if (!tmp.copy_node_from_other(source, 0, recursive)) return false;
    // The scratch root has id 0, so the first node copied under it has id 1. Going through the
    // scratch tree also lets a node be copied beneath itself without the recursion meeting its own
    // new children.
    DataNode* copy = tmp.node_at(1);
    return copy && copy_node_from_other(copy, parent, recursive);
  }
  return copy_node_from_other(source, parent, recursive);
}

bool DataTree::copy_node_from_other(const DataNode* source, uint32_t parent, bool recursive)
{
  // The copy is made in place, so a false return leaves the nodes and attributes added so far
  // under the parent.
  int32_t id = add_node(parent, source->_name);
  if (id < 0) return false;
  for (const da::Attribute* a : source->_attribute) {
    da::Attribute* d = add_attribute(uint32_t(id), a->name());
    if (!d) return false;
    // Both text types hold a pointer into the source tree, so the characters are copied into this
    // tree's pools. The type is set with a zero value first and the new pointer stored after it.
    if (a->_type == da::typeString) {
      char* s = alloc_string(a->_value.text ? a->_value.text : "");
      if (!s) return false;
      d->set_raw(da::typeString, 0);
      d->_value.text = s;
    } else if (a->_type == da::typeUTF16String) {
      char16_t* w = alloc_wstring(a->_value.wtext ? a->_value.wtext : u"");
      if (!w) return false;
      d->set_raw(da::typeUTF16String, 0);
      d->_value.wtext = w;
    } else {
      // The remaining types are carried over bit for bit.
      d->set_raw(a->_type, a->raw_bits());
    }
    d->_constraint = nullptr;
    // The source text comes along, copied: nothing of the copy may point into the other tree.
    if (a->_source) d->_source = alloc_string(a->_source);
  }
  if (recursive)
    for (const DataNode* c : source->_child)
      if (!copy_node_from_other(c, uint32_t(id), true)) return false;
  return true;
}

void DataTree::add_define(const char* name, const char* value)
{
  if (!name) return;
  uint32_t key = calc_hash(name);
  TASSERT_MSG(key != 0, "key != 0");
  // Key 0 marks a free slot, so a name with that hash cannot be stored.
  if (key == 0) return;
  uint32_t start = key & (DefineSlots - 1);
  for (uint32_t k = 0; k < DefineSlots; ++k) {
    // Linear probing with wrap-around: key 130 starts at slot 130 & 63 = 2 and goes on to 3, 4 and
    // so forth, with slot 0 following 63. If all 64 slots hold other keys, nothing is recorded.
    Define& d = _define[(start + k) & (DefineSlots - 1)];
    if (d.key == 0 || d.key == key) {
      const char* n = alloc_string(name);
      const char* v = alloc_string(value ? value : "");
      // Both texts are pooled before the slot is touched, so a failed allocation keeps the
      // previous definition. Redefining a name replaces its value, and the old text stays in the
      // pool until clear.
      if (!n || !v) return;
      d.key = key;
      d.name = n;
      d.value = v;
      return;
    }
  }
}

void DataTree::clear_defines()
{
  for (Define& d : _define) d = Define{};
}

const char* DataTree::find_define(const char* name) const
{
  if (!name) return nullptr;
  uint32_t key = calc_hash(name);
  if (key == 0) return nullptr;
  uint32_t start = key & (DefineSlots - 1);
  for (uint32_t k = 0; k < DefineSlots; ++k) {
    const Define& d = _define[(start + k) & (DefineSlots - 1)];
    // A free slot ends the search because add_define would have used it. This holds as long as
    // defines are cleared all together; emptying a single slot would hide the entries probed past
    // it.
    if (d.key == 0) return nullptr;
    if (d.key == key) return d.value;
  }
  return nullptr;
}

char* DataTree::alloc_string(const char* text)
{
  return _string_pool.copy(text);
}

char* DataTree::alloc_string(const char* text, uint32_t length)
{
  return _string_pool.copy(text, length);
}

char16_t* DataTree::alloc_wstring(const char16_t* text)
{
  return text ? _wstring_pool.copy(text, utf16_length(text)) : nullptr;
}

char16_t* DataTree::alloc_wstring(const char16_t* text, uint32_t units)
{
  return _wstring_pool.copy(text, units);
}

char16_t* DataTree::alloc_wstring_utf8(const char* text)
{
  if (!text) return nullptr;
  char16_t buf[4096];
  // Converted on the stack first, as the number of UTF-16 units is known only afterwards; the pool
  // then takes just the units produced.
  uint32_t units = utf8_to_utf16(text, 4096, buf);
  return _wstring_pool.copy(buf, units);
}

void DataTree::swap(DataTree& other)
{
  std::swap(_root, other._root);
  swap_bits(_node, other._node);
  swap_bits(_attributes, other._attributes);
  _string_pool.swap(other._string_pool);
  _wstring_pool.swap(other._wstring_pool);
  _node_pool.swap(other._node_pool);
  _attribute_pool.swap(other._attribute_pool);
  _list_pool.swap(other._list_pool);
  std::swap(_quiet, other._quiet);
  // Defines and cached names point into the string pools exchanged above, so they have to move
  // with them.
  for (uint32_t i = 0; i < DefineSlots; ++i) std::swap(_define[i], other._define[i]);
  for (uint32_t i = 0; i < NameSlots; ++i) std::swap(_names[i], other._names[i]);
  // Each node points back to its tree, and node_id and copy_node decide by that pointer, so it is
  // corrected on both sides.
  for (DataNode* n : _node) n->_tree = this;
  for (DataNode* n : other._node) n->_tree = &other;
}
