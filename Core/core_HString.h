#pragma once
// A heap string together with its hash; owned texts live in HStrMem.
#include <cstdint>

class HString {
public:
  HString() = default;
  explicit HString(const char* text) { set(text); }
  HString(const HString& other);
  HString& operator=(const HString& other);
  ~HString()
  {
    if (_owned && _text) release();
  }

  // Stores a copy of the text (or of its first `length` characters when a length is given) and its
  // hash; returns the hash. A null text only clears the hash.
  uint32_t set(const char* text, uint32_t length = 0);
  // Refers to a text that outlives the string (a pooled copy) instead of copying it; returns the hash.
  uint32_t borrow(const char* text);
  // The same with the text's hash already known (calc_hash of the text).
  void borrow(const char* text, uint32_t hash)
  {
    if (_owned && _text) release();
    _text = const_cast<char*>(text);
    _owned = 0;
    _hash = text ? hash : 0;
  }

  uint32_t hash() const { return _hash; }
  const char* c_str() const { return _text ? _text : ""; }
  bool owned() const { return _owned != 0; }
  bool operator==(const HString& o) const { return _hash == o._hash; }

private:
  void release();

  uint32_t _hash = 0;
  char* _text = nullptr;
  uint8_t _owned = 0;
};
