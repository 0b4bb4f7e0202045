#pragma once
// The in-memory form of every configuration, description and save file: a tree of named nodes, each
// holding typed, named attributes. All node, attribute and text storage belongs to the tree and is
// released together by clear().
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/da_Attribute.h"
#include "Core/da_Region.h"

class NameTable;
namespace io {
class InStream;
class OutStream;
} // namespace io

class DataTree;

class DataNodeBase {
public:
  virtual ~DataNodeBase() {}
};

class DataNode : public DataNodeBase {
public:
  DataNode() : _child(&mem::tmp_mem()), _attribute(&mem::tmp_mem()) {}
  // The lists' storage from the given allocator (the tree's region).
  explicit DataNode(mem::Allocator* lists) : _child(lists), _attribute(lists) {}
  ~DataNode() override {}
  DataNode(const DataNode&) = delete;
  DataNode& operator=(const DataNode&) = delete;

  const char* name() const { return _name; }
  uint32_t id() const { return _id; }
  DataTree* tree() const { return _tree; }
  uint32_t child_count() const { return _child.count(); }
  DataNode* child(uint32_t i) const { return i < _child.count() ? _child[i] : nullptr; }
  uint32_t attribute_count() const { return _attribute.count(); }
  da::Attribute* attribute(uint32_t i) const { return i < _attribute.count() ? _attribute[i] : nullptr; }

  // First child whose name equals the text byte for byte.
  DataNode* find_child(const char* name) const;
  // First attribute whose name hash equals the text's.
  da::Attribute* find_attribute(const char* name) const;
  uint32_t find_children(const char* pattern, Array<DataNode*>* out) const;
  uint32_t find_attributes(const char* pattern, Array<da::Attribute*>* out) const;

  // One binary node record and, recursively, its children.
  bool write(io::OutStream& out, NameTable& names) const;

private:
  friend class DataTree;
  Array<DataNode*> _child;
  Array<da::Attribute*> _attribute;
  const char* _name = nullptr;
  uint32_t _id = 0;
  DataTree* _tree = nullptr;
};

class DataTreeBase {
public:
  virtual ~DataTreeBase() {}
};

class DataTree : public DataTreeBase {
public:
  static constexpr uint32_t DefineSlots = 64;
  struct Define {
    uint32_t key = 0;
    const char* name = nullptr;
    const char* value = nullptr;
  };

  DataTree();
  ~DataTree() override;
  DataTree(const DataTree&) = delete;
  DataTree& operator=(const DataTree&) = delete;

  void clear();
  void create_root();
  bool empty() const { return _root < 0; }
  int32_t root() const { return _root; }
  uint32_t node_count() const { return _node.count(); }
  uint32_t attribute_count() const { return _attributes.count(); }

  // New node id under the parent, or -1 (a bad parent is reported whatever the quiet flag says).
  int32_t add_node(uint32_t parent, const char* name);
  // New attribute of the node, with an optional source text; null for a bad node id.
  da::Attribute* add_attribute(uint32_t node, const char* name, const char* source_text = nullptr);

  // Absolute paths such as "/config/video"; the root itself is never a component.
  DataNode* get_node(const char* path) const;
  DataNode* find_node(const char* path) const { return get_node(path); }
  int32_t get_node_id(const char* path) const;
  // Paths of the form "/node/child.attribute" ('/' and '.' separate alike).
  da::Attribute* get_attribute(const char* path) const;
  DataNode* node_at(uint32_t id) const { return id < _node.count() ? _node[id] : nullptr; }
  DataNode* root_node() const { return _root < 0 ? nullptr : node_at(uint32_t(_root)); }
  int32_t node_id(const DataNode* node) const;

  // Copies the source node (of any tree, this one included) under the parent.
  bool copy_node(const DataNode* source, uint32_t parent, bool recursive);

  void add_define(const char* name, const char* value);
  void clear_defines();
  // The value recorded for the name, or null.
  const char* find_define(const char* name) const;
  const Define& define_slot(uint32_t i) const { return _define[i & (DefineSlots - 1)]; }

  char* alloc_string(const char* text);
  char* alloc_string(const char* text, uint32_t length);
  char16_t* alloc_wstring(const char16_t* text);
  char16_t* alloc_wstring(const char16_t* text, uint32_t units);
  // At most 4095 UTF-16 units survive the conversion.
  char16_t* alloc_wstring_utf8(const char* text);

  bool quiet() const { return _quiet; }
  void set_quiet(bool on) { _quiet = on; }

  // The binary form ("TCB3").
  bool write_binary(io::OutStream& out) const;
  bool save_binary(const char* file_name) const;

  // Exchanges the whole contents with another tree (readers build into a scratch tree and keep the
  // result only when the whole input was good).
  void swap(DataTree& other);

private:
  int32_t _root = -1;
  Array<DataNode*> _node;
  Array<da::Attribute*> _attributes;
  da::Region _string_pool{128, 128, 64 << 10};
  da::Region _wstring_pool{256, 256, 64 << 10};
  da::Region _node_pool{1024, 1024, 64 << 10};
  da::Region _attribute_pool{1024, 1024, 64 << 10};
  // The nodes' child and attribute lists: they go with the tree, so each needs no heap block of its own.
  da::Region _list_pool{512, 16 << 10};
  uint32_t _node_block_size = 1024;
  uint32_t _node_step = 16;
  uint32_t _attribute_block_size = 1024;
  uint32_t _attribute_step = 16;
  bool _quiet = false;
  Define _define[DefineSlots];
  // Attribute names met lately, pooled with their hashes: a tree repeats a few names many times.
  struct NameSlot {
    const char* text = nullptr;
    uint32_t length = 0;
    uint32_t hash = 0;
  };
  static constexpr uint32_t NameSlots = 64;
  NameSlot _names[NameSlots];

  // A node in the pools and the id table, under no parent yet; null when memory cannot be had.
  DataNode* new_node(const char* name);
  bool copy_node_from_other(const DataNode* source, uint32_t parent, bool recursive);
};
