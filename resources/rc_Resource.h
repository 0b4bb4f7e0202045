#pragma once
// Every asset loaded from a package is a Resource of a resource class; each class has one pool that
// creates its resources from package records, owns them, and answers lookups by name hash.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_HString.h"
#include "Core/io_Stream.h"

class Resource {
public:
  explicit Resource(const char* name) : _name(name) {}
  virtual ~Resource() = default;
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  virtual void dump(int /*detail*/) {}
  // Reads the resource from its record, header first.
  virtual bool load(io::InStream& s) = 0;
  virtual bool unload() = 0;
  virtual bool broadcast_a() = 0;
  virtual bool broadcast_b() = 0;
  virtual bool release_data() { return true; }

  bool stream_in()
  {
    _stream_state = 1;
    return true;
  }
  void stream_out()
  {
    release_data();
    _stream_state = 2;
  }

  const HString& name() const { return _name; }
  uint32_t id() const { return _name.hash(); }
  uint32_t mem_primary() const { return _mem_primary; }
  uint32_t mem_secondary() const { return _mem_secondary; }
  uint32_t stream_state() const { return _stream_state; }

protected:
  HString _name;
  uint32_t _mem_secondary = 0;
  uint32_t _mem_primary = 0;
  uint32_t _stream_state = 0;
};

// The 20 bytes that begin every resource record.
struct ResourceHeader {
  static constexpr uint32_t Size = 20;
  enum : uint8_t { Streamable = 1, ForceStreamIn = 2 };

  uint32_t record_size = 0;  // bytes after this field: 16 + stored payload
  uint32_t class_id = 0;
  uint32_t reserved = 0;
  uint8_t version = 0;
  uint8_t compression = 0;
  uint8_t flags = 0;
  uint8_t reserved2 = 0;
  uint32_t unpacked_size = 0;

  // The flags byte: bit 0 streamable, bit 1 force stream-in.
  static constexpr uint8_t make_flags(bool streamable, bool force_stream_in)
  {
    return uint8_t((streamable ? Streamable : 0) | (force_stream_in ? ForceStreamIn : 0));
  }

  void read(io::InStream& s);
  void write(uint8_t* out) const;
  void parse(const uint8_t* in);
  // The payload bytes the record stores.
  uint64_t stored_size() const { return compression ? uint64_t(record_size) - 16 : unpacked_size; }
};

// Reads the header and checks the class's record version, with the rebuild message on a mismatch.
bool read_resource_header(io::InStream& s, const Resource& r, const char* class_name, uint8_t version,
                          ResourceHeader* out);

class ResourcePoolBase {
public:
  using Builder = Resource* (*)(const char* name);

  ResourcePoolBase(const char* class_name, uint32_t capacity, Builder builder = nullptr);
  virtual ~ResourcePoolBase();
  ResourcePoolBase(const ResourcePoolBase&) = delete;
  ResourcePoolBase& operator=(const ResourcePoolBase&) = delete;

  const FixedName& class_info() const { return _class; }
  bool construct(const char* name, const char* package, io::InStream& s);
  bool reconstruct(const char* name, const char* package, io::InStream& s);
  void destroy_resource(uint32_t id);
  void destroy_named(const HString& name);
  void destroy_all();
  void broadcast_a();
  void broadcast_b();
  bool stream_in(uint32_t id);
  void stream_out(uint32_t id);
  Resource* find(uint32_t id);
  Resource* get(const HString& name);
  uint32_t list_all(Array<Resource*>* out);
  void dump_all(int detail);
  // Kind 0 primary bytes, 1 secondary, 2 both.
  uint64_t memory_usage(uint32_t kind) const;
  uint32_t list_unused(Array<Resource*>* out);

  uint32_t capacity() const { return _capacity; }
  uint32_t count() const;

protected:
  virtual Resource* create(const char* name) = 0;

private:
  struct Entry {
    uint32_t key;
    Resource* resource;
    char package[28];  // a copy: the package record may go before the resource does
    uint32_t flags;
  };
  enum : uint32_t { Referenced = 1 };

  Entry* lookup(uint32_t key);
  Entry* slot_for(uint32_t key);
  bool grow();
  void enter(Resource* r, const char* package);
  void destroy_entry(Entry& e);

  FixedName _class;
  Builder _builder;
  Entry* _table = nullptr;
  uint32_t _capacity = 0;
};

template <class T>
class ResourcePool : public ResourcePoolBase {
public:
  explicit ResourcePool(const char* class_name, uint32_t capacity = 64, Builder builder = nullptr)
      : ResourcePoolBase(class_name, capacity, builder)
  {
  }

protected:
  Resource* create(const char* name) override { return new T(name); }
};
