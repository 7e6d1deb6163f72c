#include "base/timekeeping.h"

#include "base/door_state.h"
#include "base/time_of_day.h"

namespace door {

int16_t minutesOnline() {
    const LogonTime& logon = doorState.logonTime;
    int32_t start = static_cast<int32_t>(logon.hour) * 3600 + static_cast<int32_t>(logon.minute) * 60 +
                    static_cast<int32_t>(logon.second);
    // One midnight is allowed for; past 24 hours the count starts small again.
    return static_cast<int16_t>(secondsSince(start) / 60);
}

// Held at the 16-bit bounds: a limit at its lowest must not come back as plenty left.
int16_t minutesLeft() {
    int32_t left = static_cast<int32_t>(doorState.timeLimit) - minutesOnline();
    if (left < INT16_MIN) return INT16_MIN;
    if (left > INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(left);
}

}  // namespace door
