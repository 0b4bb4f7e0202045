// Mesh records come inside static and skeletal mesh records: any bytes, in either byte order, must be
// refused with the mesh left empty, or give buffers and elements whose draws stay inside them.
#include "tests/fuzz/fuzz_mesh_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  fuzz_mesh::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t mode = data[0];
  InMemStream s(data + 1, uint32_t(size - 1));
  s.set_byte_order(mode & 1u ? io::BigEndian : io::LittleEndian);
  viz3::Mesh m;
  if (!m.load(s)) {
    if (m.vertex_buffer() != rhi::InvalidHandle || m.index_buffer() != rhi::InvalidHandle || m.element_count() ||
        m.positions() || m.index_data())
      std::abort();
    return 0;
  }
  fuzz_mesh::check(m, &fuzz_mesh::preset(), 1);
  return 0;
}
