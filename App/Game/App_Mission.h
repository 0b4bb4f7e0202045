#pragma once
// The mission stage lives in qw_App_Mission.h; this name stays for its first includers.
#include "App/Game/qw_App_Mission.h"
