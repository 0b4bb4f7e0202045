#pragma once
// Deletes through the virtual destructor and clears the pointer; null is allowed.

template <class T>
void safe_delete(T*& p)
{
  if (p) {
    delete p;
    p = nullptr;
  }
}
