#pragma once
// Frame profiler: code sections addressed by small fixed ids, timed and counted per frame, nested into a
// tree at run time. A ring of the last frames is averaged into a report once per full ring.
// Main thread only.
#include <cstdint>

#include "Core/core_Array.h"

class ProfilerSource;

namespace ProfilerEx {

// One row of the averaged report.
struct Row {
  const char* name = nullptr;
  uint32_t time = 0;   // average microseconds per frame
  uint32_t count = 0;  // average openings per frame
  int32_t parent = -1; // index of the parent's row, -1 for a root
  int32_t depth = 0;   // 0 for a root
};

// Counter ids the frame loop uses.
enum : uint32_t { Frame = 0, AppUpdate = 1, ModuleUpdate = 2, AppDraw = 3, Hotspot1 = 5 };

// Once per process (later calls do nothing); the entry point asks for 64 counters and 100 frames.
// False when the storage cannot be had: the profiler then records nothing.
bool init(uint32_t max_counters, uint32_t frames);
bool is_initialized();
uint32_t max_counters();
uint32_t frame_count();
// Forgets every recorded frame and unsets the current one, as right after init; names stay.
void reset();

// The name of a counter (a static text) in every frame of the ring.
void set_name(uint32_t id, const char* name);

void begin_frame();
void end_frame();
// Pairs nest; reopening an open section counts an opening but times only the outermost pair.
void begin(uint32_t id);
void end(uint32_t id);
// Overwrites the current frame's count of the counter.
void set_count(uint32_t id, uint32_t value);

// When the current frame is the last of the ring: fills out with the averaged rows, ordered as a tree
// (roots by time, largest first; each root followed by its descendants depth-first, children in id
// order), and returns true. Otherwise false and out stays as it is.
bool report(Array<Row>& out);

// The report as a source of the application's profiler overlay (app_services::set_profiler).
ProfilerSource& source();

// A section timed for the life of a scope.
struct Scope {
  explicit Scope(uint32_t id) : _id(id) { begin(id); }
  ~Scope() { end(_id); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  uint32_t _id;
};

} // namespace ProfilerEx
