/*
 * Gives each Outcome the lowercase word front ends report it by; a value outside the five named
 * ones falls through the switch to "unknown".
 */
#include "bridge/Front.h"

namespace corvane::bridge {

std::string_view OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Confirmed:
            return "confirmed";
        case Outcome::TimeOut:
            return "timeout";
        case Outcome::Refused:
            return "refused";
        case Outcome::Offline:
            return "offline";
        case Outcome::Busy:
            return "busy";
    }
    return "unknown";
}

}  // namespace corvane::bridge
