// The monsters on real entities with the content library's rigs and motions: the golem's walk, punch
// and footsteps at its own feet, the dolem's drop, the demon's descent, lock-on and giving up.
#include "tests/App/Entities/qw_MonsterFixture.h"

#include <cmath>
#include <set>

#include "App/Entities/qw_MonsterClasses.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_World.h"

namespace qwbehave {

class Monsters : public MonsterWorld {
protected:
  void SetUp() override
  {
    MonsterWorld::SetUp();
    ASSERT_NO_FATAL_FAILURE(lay_floor(0.0f));
    place_player(0, 10, -500);
    still_frame(0.0f);
  }
  // One frame with the player flying along z at the speed.
  void fly_frame(float speed, float dt = 1.0f / 60.0f)
  {
    play->dt = dt;
    play->speed = speed;
    play->frame();
    play->speed = 0.0f;
  }
};

TEST_F(Monsters, ADolemWaitsAboveItsSpotThenEasesDownOntoItAndStays)
{
  struct Case {
    float y, h, range, duration;
  };
  for (const Case& c : {Case{0, 100, 20, 1}, Case{7, 40, 0, 0.5f}}) {
    SCOPED_TRACE(c.y);
    const Handle e = spawn_with("Dolem", {{"height", c.h}, {"descent_range", c.range}, {"descend_duration", c.duration}},
                                Vector3(0, c.y, 300));
    qw::Dolem* d = behaviour_of<qw::Dolem>(e);
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(position_of(e).y, c.y + c.h);
    // 1.2 s away at 100 units/s: waiting; the first frame under 1 s starts it at its first key.
    place_player(0, 10, 300 - 120);
    fly_frame(100.0f);
    EXPECT_FALSE(d->started);
    while (!d->started) fly_frame(100.0f);
    const float u = position_of(e).y - c.y - c.h;
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, std::max(c.range, 1e-6f));
    if (c.range == 0.0f) EXPECT_EQ(u, 0.0f);
    // Eased: halfway in time is halfway in height, and the ends are flat.
    const int n = int(c.duration * 60.0f + 0.5f);
    float prev = position_of(e).y;
    for (int i = 1; i <= n; ++i) {
      still_frame();
      const float y = position_of(e).y;
      EXPECT_LE(y, prev + 1e-4f);
      if (i == 1) EXPECT_LT(prev - y, c.h * 0.01f) << "eases in";
      if (i == n / 2) EXPECT_NEAR(y, c.y + u + c.h / 2.0f, c.h * 0.02f);
      prev = y;
    }
    EXPECT_NEAR(position_of(e).y, c.y + u, 1e-3f);
    for (int i = 0; i < 30; ++i) still_frame();
    EXPECT_NEAR(position_of(e).y, c.y + u, 1e-3f) << "it stays";
    game::Entity::destroy_all();
    still_frame(0.0f);
  }
}

} // namespace qwbehave
