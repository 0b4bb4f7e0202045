#pragma once
// The type-info registry through which native types describe their script interface: a constant
// record per type (its name and its members) whose address is kept. The script environment turns the
// records into script code when it starts.
#include <cstdint>

struct lua_State;

class ScriptableBase {
public:
  static constexpr uint32_t MaxTypeInfos = 128;

  // A function of the script library's C-function form: returns how many results it left.
  using CFunction = int (*)(lua_State*);

  enum MemberKind : int32_t {
    MemberEnd = 0,
    MemberMethod = 1,
    MemberFunction = 2,
    MemberFunction3 = 3, // read like a function
    MemberConstant = 4,  // an integer constant from `number`
  };

  struct Member {
    int32_t kind;
    const char* name;
    double number; // argument count, or the constant's value
    CFunction function;
  };

  struct TypeInfo {
    const char* type_name;
    const Member* members; // ended by a member of kind 0
  };

  // Keeps the address (the record must live as long as the process); beyond 128 records it is refused
  // with an error.
  static void register_type_info(const TypeInfo* info);
  static uint32_t type_info_count();
  static const TypeInfo* type_info(uint32_t i);
};
