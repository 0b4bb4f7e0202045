#pragma once
// The short messages of a flight: pickup texts that appear at a point of the world and float on the
// screen in a style's font, and score lines (a text and a value) at the right side, shown in batches
// that stay 2 s after their last line and then leave over 2 s. Module-wide lists, main thread only.
#include <cstdint>

#include "Core/core_FixedString.h"
#include "Core/core_Vector.h"

class Render2D;
namespace cam {
class Camera;
}

namespace qw {

struct PickupRequest {
  enum : uint8_t { FollowPlayer = 1u << 0, MoveToWorld = 1u << 1, ColourOverride = 1u << 2 };
  uint32_t style = 0; // the hash of a ParamDB.ui.notification.pickup_style uid
  Vector3 position{0, 0, 0};
  float move_duration = 0.0f;
  float colour[4] = {1, 1, 1, 1};
  uint8_t flags = 0;
};

struct ScoreLine {
  FixedString<27> text;
  int32_t value = 0;
};

inline constexpr uint32_t MaxScoreLines = 10;
inline constexpr float ScoreBatchSeconds = 2.0f;
inline constexpr float ScoreLeaveSeconds = 2.0f;

// False (and the assertion "style") for an unknown style: nothing is pushed. The text is the format
// filled with the arguments, kept to 27 characters.
bool notify_pickup(const PickupRequest& request, const char* format, ...) __attribute__((format(printf, 2, 3)));
void notify_score(const char* text, int32_t value);
void clear_pickup_notifications();
void reset_score_notifications();
void update_notifications(float dt, cam::Camera* camera, float x, float y, float z);
void draw_notifications(Render2D& r, float y0, float alpha);

// What the lists hold, for the HUD and tests.
uint32_t pickup_notification_count();
const ScoreLine* visible_score_lines(uint32_t* count);
const ScoreLine* queued_score_lines(uint32_t* count);
const ScoreLine& last_score_message();
bool score_batch_leaving();

} // namespace qw
