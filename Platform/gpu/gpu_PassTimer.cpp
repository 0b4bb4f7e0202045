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
  if (!gl::glQueryCounter) return;
  if (_open) end();
  Frame& f = _frames[_current];
  if (f.pending) return; // the device is four frames behind: this frame goes untimed
  if (f.count >= MaxPasses) return;
  // The frame's start: the device's clock as the first pass is handed over (the software rasteriser is
  // done with what came before by then: each hand-over waits for it). A stamp within the first pass's
  // work would come as late as that pass's last tile, and one handed over on its own costs the
  // rasteriser a pass of its own every frame.
  if (f.count == 0) {
    GLint64 now = 0;
    gl::glGetInteger64v(GL_TIMESTAMP, &now);
    f.start = uint64_t(now);
  }
  if (!f.queries[f.count]) gl::glCreateQueries(GL_TIMESTAMP, 1, &f.queries[f.count]);
  if (!f.queries[f.count]) return;
  std::strncpy(f.labels[f.count], label ? label : "", LabelSize - 1);
  f.labels[f.count][LabelSize - 1] = 0;
  ++f.count;
  _open = true;
}

void PassTimer::end()
{
  if (!_open) return;
  Frame& f = _frames[_current];
  gl::glQueryCounter(f.queries[f.count - 1], GL_TIMESTAMP); // made by begin
  gl::glFlush();
  _open = false;
}

bool PassTimer::read(Frame& f)
{
  for (uint32_t i = 0; i < f.count; ++i) {
    GLint done = 0;
    gl::glGetQueryObjectiv(f.queries[i], GL_QUERY_RESULT_AVAILABLE, &done);
    if (!done) return false;
  }
  GLuint64 before = f.start;
  for (uint32_t i = 0; i < f.count; ++i) {
    GLuint64 at = 0;
    gl::glGetQueryObjectui64v(f.queries[i], GL_QUERY_RESULT, &at);
    std::memcpy(_ready[i].label, f.labels[i], LabelSize);
    _ready[i].ms = at > before ? double(at - before) / 1e6 : 0.0;
    if (at > before) before = at;
  }
  _ready_count = f.count;
  ++_frames_read;
  f.pending = false;
  f.count = 0;
  return true;
}

void PassTimer::end_frame()
{
  if (!gl::glQueryCounter) return;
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
