/*
 * Turns OpenAL and ALC error codes into text for messages. Known codes return string literals,
 * which stay valid for the whole run; other codes are formatted with their value into a buffer
 * that the next unknown code on the same thread overwrites.
 */
#include "audio/audio_ErrorText.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdio>

const char* al_error_text(int32_t code)
{
  switch (code) {
  case AL_NO_ERROR: return "The function completed successfully. there is not currently an error.";
  case AL_INVALID_NAME: return "A bad name (ID) was passed to an OpenAL function.";
  case AL_INVALID_ENUM: return "An invalid enum value was passed to an OpenAL function.";
  case AL_INVALID_VALUE: return "An invalid value was passed to an OpenAL function.";
  case AL_INVALID_OPERATION: return "The requested operation is not valid.";
  case AL_OUT_OF_MEMORY: return "The requested operation resulted in OpenAL running out of memory.";
  default: break;
  }
  // Separate from the ALC buffer below, so one message can hold an unknown text of each kind.
  static thread_local char unknown_al[1024];
  // The cast prints the raw bits: -1 shows as FFFFFFFF. Unlike the fixed texts, this one ends in a
  // newline.
  std::snprintf(unknown_al, sizeof unknown_al, "Unknown OpenAL error (%08X)\n", unsigned(code));
  return unknown_al;
}

const char* alc_error_text(int32_t code)
{
  switch (code) {
  case ALC_NO_ERROR: return "There is no current error.";
  case ALC_INVALID_DEVICE: return "The device handle or specifier accessible driver/server.";
  case ALC_INVALID_CONTEXT: return "The context argument does not valid context.";
  case ALC_INVALID_ENUM: return "A token used is not valid, or not applicable.";
  case ALC_INVALID_VALUE: return "A value (e.g. Attribute) is not applicable.";
  case ALC_OUT_OF_MEMORY: return "Unable to allocate memory.";
  default: break;
  }
  static thread_local char unknown_alc[1024];
  std::snprintf(unknown_alc, sizeof unknown_alc, "Unknown OpenAL Context error (%08X)\n", unsigned(code));
  return unknown_alc;
}
