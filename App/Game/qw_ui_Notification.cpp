/*
 * Runs two separate message lists out of one static state. Pickup texts are added by
 * notify_pickup, then aged, placed and projected by update_notifications, which leaves each one's
 * screen position for draw_notifications; an update must therefore come between adding a pickup
 * and drawing it. Score lines gather in a visible batch until its timer runs out; while that batch
 * leaves, new lines wait in the queue, which then becomes the next batch.
 */
#include "App/Game/qw_ui_Notification.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "App/Data/qw_ParamDB.h"
#include "Core/core_Array.h"
#include "Core/core_Core.h"
#include "Core/core_Hash.h"
#include "Core/core_Utf.h"
#include "Core/dbg_Assert.h"
#include "Engine/Render2D/rhi_Font2.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "animation/ani_GenericAnimation.h"
#include "visual3d/cam_Camera.h"

namespace qw {

namespace {

struct Pickup {
  // The offset is taken from the reference point at creation and serves texts that follow it;
  // world stays fixed.
  Vector3 offset{0, 0, 0}, world{0, 0, 0};
  float height = 0.02f;
  uint32_t font = 0;
  FixedString<27> text;
  float colour[4] = {1, 1, 1, 1};
  // Owned by the entry in the list. Copies share the pointer and there is no destructor, so
  // destroy_animation must run before an entry is removed.
  ani2::GenericAnimationPlayer* animation = nullptr;
  float duration = 5.0f, fade_in = 0.3f, fade_out = 1.0f, elapsed = 0.0f, move_duration = 0.0f;
  uint8_t flags = 0;
  float sx = 0.0f, sy = 0.0f;
};

struct NotificationState {
  Array<Pickup> pickups{&mem::std_mem()};
  Array<ScoreLine> visible{&mem::std_mem()};
  Array<ScoreLine> queue{&mem::std_mem()};
  // True while the visible batch is leaving, not while it stands still.
  bool shown = false;
  // The batch timer counts down to the start of leaving; the leave time counts up from there.
  float batch_timer = 0.0f, leave_time = 0.0f;
  ScoreLine last;
  Vector3 reference{0, 0, 0};
};

NotificationState& notes()
{
  static NotificationState s;
  return s;
}

// Eases in and out: 0, 0.25, 0.5 and 1 give 0, 0.156, 0.5 and 1. It expects t within 0 to 1, so
// callers clamp first.
float smooth01(float t) { return (3.0f - 2.0f * t) * t * t; }
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

void destroy_animation(Pickup& p)
{
  delete p.animation;
  p.animation = nullptr;
}

uint32_t with_alpha_packed(uint32_t packed, float alpha)
{
  float c[4];
  unpack_color(packed, c);
  return pack_color_2d(c[0], c[1], c[2], clamp01(c[3] * alpha));
}

} // namespace

bool notify_pickup(const PickupRequest& request, const char* format, ...)
{
  const param::PickupStyle* style = nullptr;
  // There is no early exit, so the last of several styles with the same hash is taken.
  for (const param::PickupStyle& s : ParamDB.ui.notification.pickup_style)
    if (s.uid.hash() == request.style) style = &s;
  TASSERT_MSG(style, "style");
  if (!style) return false;
  NotificationState& n = notes();
  Pickup p;
  char text[128];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  p.text.set(text);
  // With the reference at x = 10, a pickup at 12 stores 2; once the reference is at 15, a
  // following text stands at 17.
  p.offset = request.position - n.reference;
  p.world = request.position;
  p.height = style->height;
  Render2D::find_font(&p.font, style->font.c_str());
  p.duration = style->duration;
  p.fade_in = style->fadein_duration;
  p.fade_out = style->fadeout_duration;
  if (request.flags & PickupRequest::ColourOverride) {
    for (int i = 0; i < 4; ++i) p.colour[i] = request.colour[i];
  } else {
    unpack_color(style->color, p.colour);
  }
  p.move_duration = request.move_duration;
  // ColourOverride has done its work above; only the movement flags matter later.
  p.flags = request.flags & (PickupRequest::FollowPlayer | PickupRequest::MoveToWorld);
  if (style->animation.c_str()[0]) {
    p.animation = new ani2::GenericAnimationPlayer;
    if (p.animation->set_data(style->animation.c_str())) {
      p.animation->set_looped(true);
      p.animation->rewind();
    } else {
      // The pickup is still shown, at scale 1, when its animation can't be set up.
      destroy_animation(p);
    }
  }
  n.pickups.add(1, &p);
  return true;
}

void notify_score(const char* text, int32_t value)
{
  NotificationState& n = notes();
  ScoreLine line;
  line.text.set(text ? text : "");
  line.value = value;
  // Set even when both lists turn the line away, so the highlighted line shows the latest message.
  n.last = line;
  // A batch that is already leaving takes no more lines; they wait for the next one.
  if (n.shown) {
    if (n.queue.count() < MaxScoreLines) n.queue.add(1, &line);
    return;
  }
  if (n.visible.count() < MaxScoreLines) n.visible.add(1, &line);
  // Each new line restarts the wait, even one dropped because the batch is full.
  n.batch_timer = ScoreBatchSeconds;
}

void clear_pickup_notifications()
{
  NotificationState& n = notes();
  for (Pickup& p : n.pickups) destroy_animation(p);
  n.pickups.clear();
}

void reset_score_notifications() { notes().shown = false; }

void update_notifications(float dt, cam::Camera* camera, float x, float y, float z)
{
  NotificationState& n = notes();
  int w = 640, h = 480;
  Core::instance().window_size(1, &w, &h);
  // The index advances only past a kept entry, because a removal moves another one into its place.
  for (uint32_t i = 0; i < n.pickups.count();) {
    Pickup& p = n.pickups[i];
    p.elapsed += dt;
    bool keep = p.elapsed <= p.duration;
    if (keep) {
      if (p.animation) p.animation->update(dt);
      Vector3 pos = p.world;
      if (p.flags & PickupRequest::FollowPlayer) pos = p.offset + n.reference;
      // Applied after the follow step: with both flags the text starts beside the moving reference
      // and glides to its fixed point. Without FollowPlayer it is already there. A move_duration
      // of 0 puts it there at once.
      if (p.flags & PickupRequest::MoveToWorld) {
        const float t = p.move_duration > 0.0f ? clamp01(p.elapsed / p.move_duration) : 1.0f;
        pos = pos + (p.world - pos) * smooth01(t);
      }
      // Off the window's edges counts as gone like behind the camera: a text that drifted out does not
      // come back, and left in the list it would pile up until its time ran out.
      Vector2 screen{0, 0};
      // Without a camera nothing can be projected, and every pickup is dropped.
      keep = camera && camera->project(pos, w, h, &screen) && screen.x >= 0.0f && screen.y >= 0.0f &&
             screen.x <= float(w) && screen.y <= float(h);
      p.sx = screen.x, p.sy = screen.y;
    }
    if (keep) {
      ++i;
    } else {
      destroy_animation(p);
      n.pickups.remove(i);
    }
  }
  if (n.shown) {
    n.leave_time += dt;
    if (n.leave_time > ScoreLeaveSeconds) {
      // The queued lines get a full wait of their own; an empty queue leaves nothing visible and
      // the timer idle.
      n.visible = n.queue;
      n.queue.clear();
      n.batch_timer = ScoreBatchSeconds;
      n.shown = false;
    }
  } else if (n.visible.count()) {
    n.batch_timer -= dt;
    if (n.batch_timer < 0.0f) n.shown = true, n.leave_time = 0.0f;
  }
  // Stored last, so the pickups above were placed against the preceding call's point, while
  // offsets taken from now on use this one.
  n.reference = Vector3{x, y, z};
}

void draw_notifications(Render2D& r, float y0, float alpha)
{
  NotificationState& n = notes();
  int w = 640, h = 480;
  Core::instance().window_size(1, &w, &h);
  const float H = float(h);
  for (const Pickup& p : n.pickups) {
    const float scale = p.animation && p.animation->values.count ? p.animation->values[0] : 1.0f;
    const float ph = H * p.height * scale, pw = 200.0f * scale;
    float fade = 1.0f;
    // Fading in is quadratic, 0.25 at half time, and takes precedence if the two fades overlap.
    // With a duration of 5 and a fade_out of 1, an elapsed time of 4.5 gives 0.5.
    if (p.fade_in > 0.0f && p.elapsed < p.fade_in) fade = (p.elapsed / p.fade_in) * (p.elapsed / p.fade_in);
    else if (p.fade_out > 0.0f && p.elapsed > p.duration - p.fade_out)
      fade = 1.0f - smooth01(clamp01((p.elapsed - p.duration + p.fade_out) / p.fade_out));
    const float a = clamp01(fade * alpha * p.colour[3]);
    if (a <= 0.0f) continue;
    // The box is centred on the projected point, so an animated scale grows the text evenly around
    // it.
    r.draw_text_fit_fmt(p.font, p.sx - 100.0f * scale, p.sy - ph * 0.5f, 40, pw, ph,
                        pack_color_2d(p.colour[0], p.colour[1], p.colour[2], a), HAlignCentre, VAlignMiddle, "%s",
                        p.text.c_str());
  }

  if (!n.visible.count()) return;
  uint32_t font = 0;
  Render2D::find_font(&font, ParamDB.ui.score_notification.font.c_str());
  // In a 640 by 480 window the line height f is 16, the line step g is 19, the right edge is 625.6
  // and the value column is 100 wide.
  const float f = std::trunc(0.035f * H), g = std::trunc(1.2f * f);
  const float right = float(w) - 0.03f * H, column = std::trunc(0.21f * H);
  float list_y = y0 + std::trunc(1.5f * g), fade = 1.0f;
  if (n.shown) {
    const float m = clamp01(n.leave_time / ScoreLeaveSeconds);
    // The slide downwards speeds up: with f = 16 it is 10 pixels at half time and 40 at the end.
    list_y += 2.5f * f * m * m;
    fade = 1.0f - smooth01(m);
  }
  // The font's height (its metric 2, as the HUD's score block reads it) fitted into the line, less a
  // margin at top and bottom. The text is laid out unscaled and then scaled about its box's corner, so
  // the box is given at 1/k for the scaled text to end at the column and sit in the middle of the line.
  const Font2* face = Font2::from_handle(font);
  // With f = 16 the margins leave 12, so a metric of 18 gives k = 12 / 24 = 0.5, and a box 1251.2
  // wide scales back to 625.6.
  const float k = face ? (f - 2.0f * std::trunc(0.15f * f)) / (float(face->metric2()) + 6.0f) : 1.0f;
  auto line = [&](const ScoreLine& s, float y, uint32_t colour) {
    // In a window under 29 pixels high f is 0 and so is k, by which the box sizes below are
    // divided.
    if ((colour >> 24) == 0 || k <= 0.0f) return;
    r.draw_text_at(font, 0.0f, y, 9, k, k, 0.0f, right / k, f / k, colour, HAlignRight, VAlignMiddle, "%d", s.value);
    char16_t wide[64];
    utf8_to_utf16(s.text.c_str(), 64, wide);
    r.draw_markup_text(font, 0.0f, y, 9, k, k, 0.0f, (right - column) / k, f / k, colour, HAlignRight, VAlignMiddle,
                       wide);
  };
  const uint32_t normal = with_alpha_packed(ParamDB.ui.score_notification.color_normal, fade * alpha);
  for (uint32_t i = 0; i < n.visible.count(); ++i) line(n.visible[i], list_y + float(i) * g, normal);
  // Slides with the batch but skips its fade, so a message that arrives while the batch leaves is
  // readable at once, though its line is still queued.
  line(n.last, list_y - g, with_alpha_packed(ParamDB.ui.score_notification.color_hilite, alpha));
}

uint32_t pickup_notification_count() { return notes().pickups.count(); }

// The pointer reaches into the live list, so use it before the next notify or update call.
const ScoreLine* visible_score_lines(uint32_t* count)
{
  *count = notes().visible.count();
  return notes().visible.begin();
}

const ScoreLine* queued_score_lines(uint32_t* count)
{
  *count = notes().queue.count();
  return notes().queue.begin();
}

const ScoreLine& last_score_message() { return notes().last; }
bool score_batch_leaving() { return notes().shown; }

} // namespace qw
