/*
 * Turns numbers into something usable through two fixed tables: result codes into readable text
 * for the log, and texture format numbers into device formats. Both lookups walk their table and
 * compare values, so the order of entries carries no meaning and gaps between numbers are fine.
 * They differ on a miss: an unknown result code still yields a printable text, while an unknown
 * texture format asserts and yields Unknown.
 */
#include "render-dx11/rhi_DeviceText.h"

#include <cstdio>

#include "Core/dbg_Assert.h"

namespace rhi {

namespace {

// The code is held unsigned, as the lookup casts the result to uint32_t before comparing; failure
// codes have the top bit set and would be negative as signed numbers.
struct DeviceErrorText {
  uint32_t code;
  const char* text;
};

// The texts are string literals, so a pointer to one stays valid for the whole run, unlike the
// text of an unknown code. The first matching entry wins.
const DeviceErrorText device_error_texts[] = {
    {0x00000000u, "No error occurred"},
    {0x0876086Fu, "This is a success code. However, the autogeneration of mipmaps is not supported for this format. "
                  "This means that resource creation will succeed but the mipmap levels will not be automatically "
                  "generated"},
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No object interface is available"},
    {0x80004005u, "An undetermined error occurred inside the Direct3D subsystem"},
    {0x8007000Eu, "Direct3D could not allocate sufficient memory to complete the call"},
    {0x80070057u, "An invalid parameter was passed to the returning function"},
    {0x8876017Cu, "Direct3D does not have enough display memory to perform the operation"},
    {0x8876021Cu, "The previous blit operation that is transferring information to or from this surface is incomplete"},
    {0x88760818u, "The pixel format of the texture surface is not valid"},
    {0x88760819u, "The device does not support a specified texture-blending operation for color values"},
    {0x8876081Au, "The device does not support a specified texture-blending argument for color values"},
    {0x8876081Bu, "The device does not support a specified texture-blending operation for the alpha channel"},
    {0x8876081Cu, "The device does not support a specified texture-blending argument for the alpha channel"},
    {0x8876081Du, "The application is requesting more texture-filtering operations than the device supports"},
    {0x8876081Eu, "The current texture filters cannot be used together"},
    {0x8876081Fu, "The device does not support the specified texture factor value. Not used; provided only to support "
                  "older drivers"},
    {0x88760821u, "The currently set render states cannot be used together"},
    {0x88760822u, "The device does not support the specified texture filter"},
    {0x88760826u, "The current textures cannot be used simultaneously"},
    {0x88760827u, "Internal driver error. Applications should destroy and recreate the device when receiving this "
                  "error. For hints on debugging this error, see Driver Internal Errors"},
    {0x88760866u, "The requested item was not found"},
    {0x88760867u, "There is more data available than the specified buffer size can hold"},
    {0x88760868u, "The device has been lost but cannot be reset at this time. Therefore, rendering is not possible"},
    {0x88760869u, "The device has been lost but can be reset at this time"},
    {0x8876086Au, "This device does not support the queried technique"},
    {0x8876086Bu, "The requested device type is not valid"},
    {0x8876086Cu, "The method call is invalid. For example, a method's parameter may not be a valid pointer"},
    {0x8876086Du, "Not used"},
};

// Pairs a stored format number with its device format. The numbers come from outside this table,
// so changing one here would make existing textures resolve to another format.
struct TextureFormatEntry {
  uint32_t texture_format;
  gpu::Format format;
};

// Numbers are matched, not used as an index: 13 gives BC2_UNorm, while 14 has no entry and ends as
// Unknown. Keep each number unique, because the lookup does not stop at a match and a later
// duplicate would win.
const TextureFormatEntry texture_formats[] = {
    {1, gpu::Format::B8G8R8A8_UNorm},      {2, gpu::Format::B8G8R8X8_UNorm},      {11, gpu::Format::BC1_UNorm},
    {13, gpu::Format::BC2_UNorm},          {15, gpu::Format::BC3_UNorm},          {20, gpu::Format::R8_UNorm},
    {31, gpu::Format::R16_Float},          {32, gpu::Format::R16G16_Float},       {33, gpu::Format::R16G16B16A16_Float},
    {34, gpu::Format::R32_Float},          {35, gpu::Format::R32G32_Float},       {36, gpu::Format::R32G32B32A32_Float},
    {81, gpu::Format::D16_UNorm},          {82, gpu::Format::D24_UNorm_S8_UInt},  {83, gpu::Format::D32_Float},
};

} // namespace

const char* d3d_error_text(gpu::Result code)
{
  for (const DeviceErrorText& e : device_error_texts)
    if (e.code == uint32_t(code)) return e.text;
  // One buffer per thread, so threads do not overwrite each other's text. The next unknown code on
  // the same thread does, so print or copy the text before asking again. For example, 0x80004003
  // is not in the table and gives "unknown D3D11 error (80004003)" with a line break.
  thread_local char unknown[1024];
  std::snprintf(unknown, sizeof(unknown), "unknown D3D11 error (%08X)\n", uint32_t(code));
  return unknown;
}

gpu::Format to_dxgi_format(uint32_t texture_format)
{
  // Starting from Unknown makes a miss visible to the assertion and, where that does not stop the
  // program, to the caller.
  gpu::Format fmt = gpu::Format::Unknown;
  for (const TextureFormatEntry& e : texture_formats)
    if (e.texture_format == texture_format) fmt = e.format;
  TASSERT_MSG(fmt != gpu::Format::Unknown, "fmt != DXGI_FORMAT_UNKNOWN");
  return fmt;
}

} // namespace rhi
