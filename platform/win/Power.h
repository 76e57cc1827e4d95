// Keeping the machine awake while the program needs it (a recording runs).
#pragma once

#include <cstdint>

namespace win {

using EXECUTION_STATE = std::uint32_t;
inline constexpr EXECUTION_STATE ES_SYSTEM_REQUIRED = 0x00000001;
inline constexpr EXECUTION_STATE ES_DISPLAY_REQUIRED = 0x00000002;
inline constexpr EXECUTION_STATE ES_AWAYMODE_REQUIRED = 0x00000040;
inline constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000;

// ES_CONTINUOUS with ES_SYSTEM_REQUIRED holds a sleep and idle inhibitor of the login
// manager (through systemd-inhibit) until a call with ES_CONTINUOUS alone; the lock
// belongs to the whole process and ends with it, even when it crashes. Returns the
// previous state, or 0 when the request could not be made (no systemd-inhibit).
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE state);

}  // namespace win
