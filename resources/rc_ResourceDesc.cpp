#include "resources/rc_ResourceDesc.h"

#include "resources/rc_Resource.h"

void rc_Resource::da_describe(da::TypeDesc& d)
{
  d.add_string32("class_id", DA_OFFSET(rc_Resource, class_id), "");
  d.add_string256("name", DA_OFFSET(rc_Resource, name), "");
  d.add_string256("src_file", DA_OFFSET(rc_Resource, src_file), "", "File,Content");
  d.add_bool("is_streamable", DA_OFFSET(rc_Resource, is_streamable), 0);
  d.add_bool("force_stream_in", DA_OFFSET(rc_Resource, force_stream_in), 0);
}
// This unit is linked as an object, never from the archive (resources/CMakeLists.txt): nothing names
// its symbols when a tool finds the type through the factory table alone.
DA_DESCRIBE_TYPE(rc_Resource, "rc_Resource", "rc_Resource")

uint8_t rc_Resource::header_flags() const { return ResourceHeader::make_flags(is_streamable, force_stream_in); }

void rc_Resource::dump(uint32_t level) const { da_desc().dump(this, level); }
