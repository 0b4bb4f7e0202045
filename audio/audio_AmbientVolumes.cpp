/*
 * Registers the names and numbers of the volume shapes; Sphere and Box have the same values in
 * both enumerations.
 */
#include "audio/audio_AmbientVolumes.h"

#include "Core/da_Enum.h"

void register_ambient_sound_volume_types()
{
  const char* type = "audio.AmbientSound3D.VolumeType";
  // A repeated call ends here, so the items are entered once.
  if (da::Enum::is_registered(type)) return;
  da::Enum::register_enum(type);
  da::Enum::register_item(type, 1, "Sphere");
  da::Enum::register_item(type, 2, "Box");
}

void register_ambient_music_volume_types()
{
  const char* type = "audio.AmbientMusic3D.VolumeType";
  // Music also has None as 0, which the sound enumeration lacks.
  if (da::Enum::is_registered(type)) return;
  da::Enum::register_enum(type);
  da::Enum::register_item(type, 0, "None");
  da::Enum::register_item(type, 1, "Sphere");
  da::Enum::register_item(type, 2, "Box");
}

void update_doppler_zones(const Vector3&) {}

void update_ambient_sounds(const Vector3&) {}

void update_ambient_music(const Vector3&) {}
