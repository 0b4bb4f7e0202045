#pragma once
// What every keyboard, mouse and gamepad carries after its interface: the hash of the class name it was
// created under (0 when made otherwise) and the listeners it calls.
#include <cstdint>

#include "Core/core_InputListeners.h"
#include "Core/core_ListenerList.h"

template <class L>
class InputDevice {
public:
  ListenerList<L>& listeners() { return _listeners; }
  uint32_t class_hash() const { return _class_hash; }
  void set_class_hash(uint32_t hash) { _class_hash = hash; }

protected:
  uint32_t _class_hash = 0;
  ListenerList<L> _listeners;
};
