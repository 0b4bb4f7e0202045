#pragma once
// Script threads: global Lua functions run as coroutines that the frame update resumes until they
// finish, over Core's table of 512 records; scripts steer them through the class table "ScriptThread".
#include <cstdint>

#include "Core/core_ScriptThreadType.h"

struct lua_State;

namespace script_threads {

constexpr uint32_t ThreadCount = 512;
constexpr uint32_t InvalidId = 0xFFFFFFFFu;

void initialize();
void shutdown();
// dt in seconds.
void update(float dt);
// Resumes one record when it is due; the milliseconds the resume took (0 when it did not run).
float update_one(ScriptThread::Record& r, float dt);
// The id of the thread being resumed, -1 outside resumes.
int32_t current_id();
// The debugger holds every thread but one.
void hold_all_but(int32_t id);
void release_all();
ScriptThread::Record* find(int32_t id);

} // namespace script_threads
