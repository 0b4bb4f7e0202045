#pragma once
// Where an element access lands after its index assertion was reported: a zeroed scratch element, so a
// bad index never reads or writes outside the container's storage.
#include <cstring>

template <class T>
T& misuse_slot()
{
  alignas(T) static unsigned char slot[sizeof(T)];
  std::memset(slot, 0, sizeof(slot));
  return *reinterpret_cast<T*>(slot);
}
