#pragma once
// What the application asks of anything it configures from a node of its settings.
class DataNode;

namespace cam {

class Configurable {
public:
  virtual ~Configurable() = default;
  // False for a missing node.
  virtual bool load_settings(const DataNode* config) = 0;
};

} // namespace cam
