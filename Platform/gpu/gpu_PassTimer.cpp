#include "Platform/gpu/gpu_PassTimer.h"

#include "Platform/gpu/gpu_GL.h"

#include <cstring>

namespace gpu {

PassTimer::~PassTimer() = default; // the queries go with the context; release() frees them earlier

void PassTimer::release()
{
  for (Frame& f : _frames) {
    for (uint32_t& q : f.queries) {
      if (q && gl::glDeleteQueries) gl::glDeleteQueries(1, &q);
      q = 0;
    }
    f.count = 0;
    f.pending = false;
  }
  _open = false;
}

void PassTimer::begin(const char* label)
{
  if (!gl::glBeginQuery) return;
  if (_open) end();
  Frame& f = _frames[_current];
  if (f.pending) return; // the device is four frames behind: this frame goes untimed
  if (f.count >= MaxPasses) return;
  uint32_t& q = f.queries[f.count];
  if (!q) gl::glCreateQueries(GL_TIME_ELAPSED, 1, &q);
  if (!q) return;
  std::strncpy(f.labels[f.count], label ? label : "", LabelSize - 1);
  f.labels[f.count][LabelSize - 1] = 0;
  gl::glBeginQuery(GL_TIME_ELAPSED, q);
  ++f.count;
  _open = true;
}

void PassTimer::end()
{
  if (!_open) return;
  gl::glEndQuery(GL_TIME_ELAPSED);
  _open = false;
}

bool PassTimer::read(Frame& f)
{
  for (uint32_t i = 0; i < f.count; ++i) {
    GLint done = 0;
    gl::glGetQueryObjectiv(f.queries[i], GL_QUERY_RESULT_AVAILABLE, &done);
    if (!done) return false;
  }
  for (uint32_t i = 0; i < f.count; ++i) {
    GLuint64 ns = 0;
    gl::glGetQueryObjectui64v(f.queries[i], GL_QUERY_RESULT, &ns);
    std::memcpy(_ready[i].label, f.labels[i], LabelSize);
    _ready[i].ms = double(ns) / 1e6;
  }
  _ready_count = f.count;
  ++_frames_read;
  f.pending = false;
  f.count = 0;
  return true;
}

void PassTimer::end_frame()
{
  if (!gl::glBeginQuery) return;
  end();
  Frame& f = _frames[_current];
  if (f.count) f.pending = true;
  _current = (_current + 1) % Frames;
  // Oldest first: the frame after this one in the ring was made Frames - 1 frames ago.
  for (uint32_t k = 0; k < Frames; ++k) {
    Frame& old = _frames[(_current + k) % Frames];
    if (old.pending && !read(old)) break;
  }
}

} // namespace gpu
