#pragma once
// rc_Resource: the described type with which source listings describe one resource to the package
// compiler. Its description is registered under "rc_Resource" at static initialization.
#include <cstdint>

#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"

struct rc_Resource : da::Described<rc_Resource> {
  FixedName class_id{""};  // the resource class name and its hash
  da::String256 name;
  da::String256 src_file;
  bool is_streamable = false;
  bool force_stream_in = false;

  // The flags byte of the resource's record header.
  uint8_t header_flags() const;
  // Writes the value to the log through its description, one line per member.
  void dump(uint32_t level = 0) const;

  DA_DESCRIBED(rc_Resource);
};
