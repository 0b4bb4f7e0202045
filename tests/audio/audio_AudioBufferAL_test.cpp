/*
 * Loads AudioBuffer records, well formed and malformed, and checks the OpenAL buffers they become.
 * Most records travel the full way: they are packed into a package, built by the resource cache
 * and found again by name as a handle. One test streams records straight into a buffer object to
 * reach its load, generate, fill and unload steps. Refused records are recognised by the missing
 * handle and by the logged reason, and sizes and formats are compared with what OpenAL reports.
 */
#include <gtest/gtest.h>

#include <AL/al.h>

#include "Core/core_HandleTable.h"
#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "audio/audio_AudioBufferAL.h"
#include "audio/audio_AudioSystem.h"
#include "resources/rc_Resource.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_AudioRecords.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_Tone.h"
#include "tests/support/support_AssertProbe.h"

namespace {

using support::RawAudioBuffer;
using support::raw_audio_buffer;
using support::silent_audio_buffer;

class BufferTest : public audio_test::AudioSystemTest {
protected:
  void SetUp() override { ASSERT_TRUE(start()); }

  static AudioBufferAL* buffer(const char* name)
  {
    // An unknown name gives handle 0, which resolves to null, so callers check the pointer before
    // they use it.
    return static_cast<AudioBufferAL*>(AudioBuffer::from_handle(AudioSystem::find_buffer(name)));
  }
};

// A whole record (header and payload) for streaming into a buffer directly.
std::vector<uint8_t> record_of(const std::string& payload, uint8_t version = AudioBufferAL::Version)
{
  ResourceHeader h;
  // The record size counts 16 bytes more than the payload, while the unpacked size is the payload
  // alone.
  h.record_size = uint32_t(payload.size()) + 16;
  h.class_id = calc_hash("AudioBuffer");
  h.version = version;
  h.unpacked_size = uint32_t(payload.size());
  std::vector<uint8_t> bytes(ResourceHeader::Size + payload.size());
  h.write(bytes.data());
  std::copy(payload.begin(), payload.end(), bytes.begin() + ResourceHeader::Size);
  return bytes;
}

TEST_F(BufferTest, WriterMadeSoundsLoadIntoOpenALBuffers)
{
  pack::AudioBufferData mono;
  mono.pcm = pack::sine_pcm16(440.0, 0.5);
  pack::AudioBufferData stereo;
  stereo.channels = 2;
  stereo.sample_rate = 22050;
  stereo.pcm = pack::sine_pcm16(220.0, 0.25, 22050, 2);
  ASSERT_TRUE(load_sounds("Sounds", {{"beep", pack::write_AudioBuffer(mono)}, {"hum", pack::write_AudioBuffer(stereo)}}));

  struct Case {
    const char* name;
    // Sizes are in bytes: half a second of mono at 44100 Hz is 22050 samples of 2 bytes, or 44100.
    // The stereo tone would have 5512.5 frames and gets 5513, at 4 bytes each 22052.
    uint32_t channels, rate, size;
  } cases[] = {{"beep", 1, 44100, 44100}, {"hum", 2, 22050, 22052}};
  for (const Case& c : cases) {
    AudioBufferAL* b = buffer(c.name);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(AudioSystem::find_buffer_by_id(calc_hash(c.name)), b->handle());
    EXPECT_EQ(b->channels(), c.channels);
    EXPECT_EQ(b->sample_rate(), c.rate);
    EXPECT_EQ(b->bits_per_sample(), 16u);
    EXPECT_EQ(b->data_size(), c.size);
    EXPECT_EQ(b->mem_secondary(), c.size);
    ASSERT_TRUE(alIsBuffer(b->al_buffer()));
    ALint v = 0;
    // The values above are the object's own record; these come from OpenAL and show that the data
    // was really handed over.
    alGetBufferi(b->al_buffer(), AL_SIZE, &v);
    EXPECT_EQ(uint32_t(v), c.size);
    alGetBufferi(b->al_buffer(), AL_CHANNELS, &v);
    EXPECT_EQ(uint32_t(v), c.channels);
    alGetBufferi(b->al_buffer(), AL_FREQUENCY, &v);
    EXPECT_EQ(uint32_t(v), c.rate);
  }
  EXPECT_EQ(AudioSystem::find_buffer("nope"), 0u);
  EXPECT_EQ(HandleTable::global().get(0), nullptr);

  // Unloading the package deletes the OpenAL buffer and makes the handle stale.
  uint32_t handle = AudioSystem::find_buffer("beep");
  // Read while the object exists, since stopping the system destroys it; the bare name can still
  // be looked up later.
  ALuint al = buffer("beep")->al_buffer();
  stop();
  EXPECT_EQ(AudioBuffer::from_handle(handle), nullptr);
  // OpenAL answers questions about buffers only with a current context, so the system is started
  // again before the old name is checked.
  ASSERT_TRUE(start());
  EXPECT_FALSE(alIsBuffer(al));
}

TEST_F(BufferTest, MalformedRecordsAreRefusedWithTheirReason)
{
  // Takes the record by value and changes the copy, so each case departs from a valid record in
  // one field.
  auto with = [](RawAudioBuffer r, auto change) {
    change(r);
    return raw_audio_buffer(r);
  };
  struct Case {
    const char* name;
    std::string payload;
    bool loads;
    // Null where no particular message is expected: in the cases that load and in the one whose
    // refusal is checked by an assertion.
    const char* message;
  } cases[] = {
      {"eight_bit", raw_audio_buffer(silent_audio_buffer(20000, 1, 8)), false, "Incompatible bitrate. Must be 16.\n"},
      {"three", raw_audio_buffer(silent_audio_buffer(24000, 3)), false, "Incompatible channel amount.\n"},
      {"rate0", with(silent_audio_buffer(20000), [](RawAudioBuffer& r) { r.sample_rate = 0; }), false,
       "zero samplerate.\n"},
      {"short", raw_audio_buffer(silent_audio_buffer(12287)), false, "pcm wave data too small (12287 < 12288)\n"},
      {"least", raw_audio_buffer(silent_audio_buffer(12288)), true, nullptr},
      {"most", raw_audio_buffer(silent_audio_buffer(4194302)), true, nullptr},
      {"huge", raw_audio_buffer(silent_audio_buffer(4194304)), false, "pcm wave data too large (4194304 > 4194304)\n"},
      {"empty", raw_audio_buffer(silent_audio_buffer(0)), false, "zero data-size\n"},
      {"type2", with(silent_audio_buffer(20000), [](RawAudioBuffer& r) { r.type = 2; }), false, nullptr},
      // The size field claims more than the record holds: refused before anything is allocated.
      {"beyond", with(silent_audio_buffer(20000), [](RawAudioBuffer& r) { r.declared_size = 0x7FFFFFF0; }), false,
       "runs past its record"},
  };
  // The sizes are tried at both edges. 12288 bytes are enough and 12287 are not. At the top
  // 4194304 is itself refused, so 4194302 is the largest that passes and still holds whole 16-bit
  // samples.
  for (const Case& c : cases) {
    support::CaptureLog log;
    support::AssertProbe probe; // a sample type other than PCM is asserted as well as refused
    // The package as a whole loads even when its one record is refused, so success here says
    // nothing about the buffer; the lookup by name below does.
    ASSERT_TRUE(load_sounds(c.name, {{c.name, c.payload}})) << c.name;
    EXPECT_EQ(probe.reported("type == typePCM"), std::string(c.name) == "type2") << c.name;
    EXPECT_EQ(AudioSystem::find_buffer(c.name) != 0, c.loads) << c.name;
    if (c.message) {
      EXPECT_TRUE(log.contains(LogLevel::Error, "AudioBufferAL", c.message)) << c.name << "\n" << log.text();
    }
    if (!c.loads) {
      EXPECT_TRUE(log.contains(LogLevel::Warning, "ResourceCache", "failed to construct")) << c.name;
    }
  }
}

TEST_F(BufferTest, OddSizesPassTheLimitsButOpenALWantsWholeFrames)
{
  // 4194303 bytes is inside the limits; OpenAL refuses half a 16-bit sample.
  support::CaptureLog log;
  ASSERT_TRUE(load_sounds("odd", {{"odd", raw_audio_buffer(silent_audio_buffer(4194303))}}));
  EXPECT_FALSE(log.contains("too large"));
  // The size check lets the record through and the failure comes from OpenAL while the data is
  // filled in, so the message differs from those of the limits.
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioBufferAL",
                           "failed to fill pcm data:\nAn invalid value was passed to an OpenAL function.\n"));
}

TEST_F(BufferTest, AnOlderRecordVersionMakesNoBuffer)
{
  support::CaptureLog log;
  uint32_t before = device()->buffer_counter();
  // The last argument packs the record with version 1 instead of the current one.
  ASSERT_TRUE(load_sounds("old", {{"old", raw_audio_buffer(silent_audio_buffer(20000))}}, 1));
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioBufferAL",
                           "version mismatch in \"old\": need 2, got 1; package must be rebuilt\n"));
  EXPECT_EQ(AudioSystem::find_buffer("old"), 0u);
  EXPECT_EQ(device()->buffer_counter(), before + 1) << "the object was made, no OpenAL buffer";
}

TEST_F(BufferTest, StreamingInAgainReplacesTheOpenALBuffer)
{
  // Made directly by the device and not through the resource cache, so the test owns the object
  // and deletes it at the end.
  AudioBufferAL* b = static_cast<AudioBufferAL*>(device()->create_buffer("again"));
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->generated());
  EXPECT_TRUE(b->unload()) << "nothing owned yet";
  std::vector<uint8_t> first = record_of(raw_audio_buffer(silent_audio_buffer(20000)));
  InMemStream s1(first.data(), uint32_t(first.size()));
  ASSERT_TRUE(b->load(s1));
  ALuint old = b->al_buffer();
  ASSERT_TRUE(alIsBuffer(old));

  std::vector<uint8_t> second = record_of(raw_audio_buffer(silent_audio_buffer(30000, 2)));
  InMemStream s2(second.data(), uint32_t(second.size()));
  // Loading into a buffer that already holds data must free the old OpenAL buffer first; otherwise
  // its name would be overwritten and the memory behind it lost.
  ASSERT_TRUE(b->load(s2));
  // OpenAL may hand the freed name out again; a live first buffer would have forced a new one.
  EXPECT_TRUE(b->al_buffer() == old || !alIsBuffer(old)) << "the first buffer was deleted";
  ASSERT_TRUE(alIsBuffer(b->al_buffer()));
  ALint size = 0;
  alGetBufferi(b->al_buffer(), AL_SIZE, &size);
  // 30000 bytes are 7500 stereo frames of 4 bytes, so OpenAL accepts the size.
  EXPECT_EQ(size, 30000);
  EXPECT_EQ(b->channels(), 2u);

  support::CaptureLog log;
  // A second generate is refused, as it would replace the name of a live buffer without deleting
  // it.
  EXPECT_FALSE(b->generate());
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioBufferAL", "buffer already generated\n"));
  EXPECT_FALSE(b->fill(nullptr, 30000));
  EXPECT_TRUE(log.contains("invalid pcm_data value\n"));
  char byte = 0;
  // The size must equal the one from the loaded record, here 30000; a single byte is turned down
  // before OpenAL sees it.
  EXPECT_FALSE(b->fill(&byte, 1));
  EXPECT_TRUE(log.contains("invalid data_sz value (not equal)\n"));

  ALuint last = b->al_buffer();
  // Frees the OpenAL buffer but leaves the object in place, back in the state it had before the
  // first load.
  EXPECT_TRUE(b->unload());
  EXPECT_FALSE(alIsBuffer(last));
  EXPECT_FALSE(b->generated());
  delete b;
}

} // namespace
