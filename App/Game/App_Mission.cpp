// The mission's process-wide state: the smoke test's iterations survive every restart of the level.
#include "App/Game/qw_App_Mission.h"

namespace qw {

int32_t App_Mission::smoke_iterations = 0;

} // namespace qw
