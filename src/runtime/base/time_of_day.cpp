/*
 * Turns the clock into seconds since midnight; from reference 86390 to a clock at 20, secondsSince
 * gives 86420 - 86390 = 30.
 */
#include "base/time_of_day.h"

#include "pc/clock.h"

namespace door {

namespace {
constexpr int32_t secondsPerDay = 86400;
}

int32_t secondOfDay() {
    pc::TimeOfDay now = pc::getTime();
    return static_cast<int32_t>(now.hour) * 3600 + static_cast<int32_t>(now.minute) * 60 + now.second;
}

int32_t secondsSince(int32_t reference) {
    int32_t now = secondOfDay();
    if (now < reference) now += secondsPerDay;
    return now - reference;
}

}  // namespace door
