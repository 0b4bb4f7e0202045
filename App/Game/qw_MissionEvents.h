#pragma once
// The names of the world events the mission hears. The key-letter and rock-hit names are the game's
// own; the content's key and rock prototypes raise them through their colliders.
namespace qw::event_name {

inline constexpr const char* PlayerHitWall = "qw.PlayerHitWall";
inline constexpr const char* DodgeStarted = "qw.DodgeStarted";
inline constexpr const char* PlayerFellOnGround = "qw.PlayerFellOnGround";
inline constexpr const char* FuelDepleted = "vexil.FuelDepleted";
inline constexpr const char* FuelSpawned = "qw.FuelSpawned";
inline constexpr const char* PortalSpawned = "qw.PortalSpawned";
inline constexpr const char* PickupFuel = "vexil.PickupFuel";
inline constexpr const char* KeyPickup = "qw.KeyPickup";
inline constexpr const char* PortalActivated = "qw.PortalActivated";
inline constexpr const char* LeftFootStep = "golem.LFootStep";
inline constexpr const char* RightFootStep = "golem.RFootStep";
inline constexpr const char* ShardHit = "qw.ShardHit";
inline constexpr const char* RockHit = "qw.RockHit";
inline constexpr const char* AsteroidHit = "qw.AsteroidHit";
inline constexpr const char* BulletHit = "vexil.BulletHit";

} // namespace qw::event_name
