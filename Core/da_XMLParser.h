/*
 * Declares the reader's limits and the state that put() carries from one character to the next;
 * parse() resets it for each document.
 */
#pragma once
// The XML reader: a line-by-line character machine for elements with attributes (no element text).
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Core/da_DataParser.h"

class DataParser::XMLParser {
public:
  static constexpr uint32_t MaxName = 63;
  static constexpr uint32_t MaxLine = 2047;

  XMLParser() : _node_stack(&mem::tmp_mem()) {}

  bool parse(const uint8_t* data, uint32_t size, DataTree& tree, DataParser& owner, const char* name);

private:
  bool put(char c);
  bool store_attribute();
  void error(const char* fmt, ...) TARNIS_PRINTF(2, 3);
  bool append(char* buf, uint32_t* len, char c);

  uint32_t _line = 0;
  FixedString<255> _file;
  // Current step of the machine in put(), from 0 to 7.
  uint32_t _state = 0;
  char _element[MaxName + 1] = {};
  uint32_t _element_len = 0;
  char _attr_name[MaxName + 1] = {};
  uint32_t _attr_name_len = 0;
  char _attr_value[MaxName + 1] = {};
  uint32_t _attr_value_len = 0;
  bool _in_tag = false;
  // False once a '/' makes the current tag an end tag.
  bool _opening = true;
  DataTree* _tree = nullptr;
  // Node ids from the root down to the innermost open element.
  Array<uint32_t> _node_stack;
  DataParser* _owner = nullptr;
};
