#pragma once
// Environment variables a test changes, put back as they were (set or unset) when the object goes.
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace support {

class SavedEnv {
public:
  SavedEnv() = default;
  SavedEnv(std::initializer_list<const char*> names)
  {
    for (const char* n : names) save(n);
  }
  ~SavedEnv()
  {
    for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
      if (it->was_set)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

  void save(const char* name)
  {
    const char* v = getenv(name);
    _saved.push_back({name, v != nullptr, v ? v : ""});
  }

private:
  struct Saved {
    std::string name;
    bool was_set;
    std::string value;
  };
  std::vector<Saved> _saved;
};

} // namespace support
