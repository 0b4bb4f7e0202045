#include "audio/audio_MusicStream.h"

void start_music_streams() {}

void stop_music_streams() {}

void refresh_music_volumes() {}
