#pragma once
// The folder where the engine keeps what belongs to the user rather than to a game folder (log files,
// the local store): "$XDG_STATE_HOME/tarnis", else "$HOME/.local/state/tarnis".
#include <cstddef>

namespace os {

// False (buf empty) when neither variable holds an absolute path or the path does not fit.
bool user_state_folder(char* buf, size_t size);

} // namespace os
