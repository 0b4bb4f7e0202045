#pragma once
// Ambient sounds and ambient music are heard while the listener is inside a volume of space, whose
// shape data descriptions name through these two enumerations. Nothing in the program enters an
// ambient sound, ambient music or doppler zone, so their per-frame updates are hooks that do nothing.
#include "Core/core_Vector.h"

// "audio.AmbientSound3D.VolumeType": "Sphere" 1, "Box" 2.
void register_ambient_sound_volume_types();
// "audio.AmbientMusic3D.VolumeType": "None" 0, "Sphere" 1, "Box" 2.
void register_ambient_music_volume_types();

// The audio world calls these every frame, the doppler zones with the listener position, the other two
// with the reference point the game hands it with the camera.
void update_doppler_zones(const Vector3& listener);
void update_ambient_sounds(const Vector3& reference_point);
void update_ambient_music(const Vector3& reference_point);
