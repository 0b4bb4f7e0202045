#pragma once
// Fixed texts of the OpenAL and ALC error codes, for every message of the audio back end.
#include <cstdint>

// The text of an AL error code. An unknown code is formatted into a buffer of the calling thread, valid
// until that thread's next unknown code (the music worker asks too).
const char* al_error_text(int32_t code);
// The same for ALC error codes.
const char* alc_error_text(int32_t code);
