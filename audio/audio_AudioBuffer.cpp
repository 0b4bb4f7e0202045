/*
 * Enters a buffer in the global handle table on construction and removes it on destruction, so a
 * handle can be looked up in between.
 */
#include "audio/audio_AudioBuffer.h"

#include "Core/core_HandleTable.h"

AudioBuffer::AudioBuffer(const char* name) : Resource(name)
{
  _handle = HandleTable::global().add(this, HandleType);
}

AudioBuffer::~AudioBuffer()
{
  if (_handle) HandleTable::global().remove(_handle);
}

AudioBuffer* AudioBuffer::from_handle(uint32_t handle)
{
  return static_cast<AudioBuffer*>(HandleTable::global().get(handle));
}
