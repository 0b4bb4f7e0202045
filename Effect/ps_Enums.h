#pragma once
// The enums of particle systems.

namespace ps {

// "Visualization.Effect.ParticleOrientation": Camera 1, Horizontal 2, Vertical 3, Velocity 4. Registered
// once; a second call changes nothing.
void register_enums();

} // namespace ps
