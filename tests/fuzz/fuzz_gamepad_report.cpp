// A gamepad's value inputs and its reports come from the device: any caps and any report contents must be
// decoded or refused without reading or writing past the gamepad's fixed tables.
#include <cstdint>
#include <cstring>

#include "Driver/input_GamepadRaw.h"
#include "Platform/input/inp_Hid.h"

namespace {

// Hands out the input front to back; once it runs dry, every further take gives zero, so callers
// need no length checks.
struct FuzzPadBytes {
  const uint8_t* p;
  size_t left;
  template <class T>
  T take()
  {
    T v{};
    // A short tail fills only the first bytes: with 3 left, a uint32_t takes those 3 and its
    // fourth stays zero from v{}.
    const size_t n = left < sizeof v ? left : sizeof v;
    std::memcpy(&v, p, n);
    p += n, left -= n;
    return v;
  }
};

struct FuzzPadListener : GamepadListener {
  void on_stick(uint32_t, float dx, float dy, uint32_t, uint32_t) override { sum += dx + dy; }
  float sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 4096) return 0;
  FuzzPadBytes in{data, size};
  static const uint16_t ids[][2] = {{0x045E, 0x028E}, {0x054C, 0x05C4}, {0x054C, 0x0268}, {0x046D, 0xC216}};
  bool known = false;
  const uint16_t* id = ids[in.take<uint8_t>() % 4];
  const GamepadProfile& profile = gamepad_profile(id[0], id[1], &known);
  GamepadRaw pad;
  FuzzPadListener listener;
  pad.listeners().add_listener(&listener);
  inp::HidValueCap caps[24];
  // 0 to 23, so the count stays below the array's 24 slots.
  const uint32_t ncaps = in.take<uint8_t>() % 24;
  for (uint32_t c = 0; c < ncaps; ++c) {
    caps[c].usage_page = in.take<uint16_t>();
    caps[c].usage = in.take<uint16_t>();
    caps[c].logical_min = in.take<int32_t>();
    caps[c].logical_max = in.take<int32_t>();
    caps[c].bit_size = in.take<uint8_t>();
  }
  pad.use_value_caps(profile, caps, ncaps);
  static inp::HidReport report;
  // Ends for any input, since each pass takes at least the usage count's byte.
  while (in.left) {
    // The report is static, so entries of the previous one would otherwise remain.
    report = inp::HidReport{};
    report.usage_count = in.take<uint8_t>();
    // Only the writes are bounded: usage_count reaches on_report as read, even above MaxHidUsages,
    // and value_count likewise.
    for (uint32_t i = 0; i < report.usage_count && i < inp::MaxHidUsages; ++i) report.usages[i] = in.take<uint8_t>();
    report.value_count = in.take<uint8_t>();
    for (uint32_t i = 0; i < report.value_count && i < inp::MaxHidValues; ++i) {
      report.values[i].usage_page = in.take<uint16_t>();
      report.values[i].usage = in.take<uint16_t>();
      report.values[i].value = in.take<uint32_t>();
    }
    pad.on_report(report);
  }
  // Runs on whatever state the last report left; the answers are dropped.
  for (uint32_t vb = 0; vb < 20; ++vb) (void)pad.is_down(vb);
  return 0;
}
