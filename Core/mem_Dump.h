#pragma once
// The two statistics tables of the listed allocators.
namespace mem {

// Receives the tables piece by piece (each piece ends in its own line feed).
class DumpOut {
public:
  virtual ~DumpOut() = default;
  virtual void print(const char* text) = 0;
};

// The short table: peak, current, alloc(), free(), realloc() per allocator and a total.
void dump_usage();
void dump_usage(DumpOut& out);
// The long table of every counter; with details, each allocator's own statistics text after it.
void dump_stats(bool details);
void dump_stats(bool details, DumpOut& out);

} // namespace mem
