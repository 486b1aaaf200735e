#pragma once
// The window's pages and the replies each takes: the page in front lets only its own exchanges
// have the switcher's replies, as the program always did.

#include "session/Switcher.h"

#include <cstdint>

namespace corvane {

// The pages, as the tabs number them; any other value is taken as the General page.
enum Page : std::uint8_t { kPageGeneral = 1, kPageEdid = 2, kPageSwitch = 3, kPageFirmware = 4 };

// The exchanges whose replies page takes; a page number no tab has becomes the General page.
inline unsigned ExchangesOfPage(std::uint8_t& page) {
    if (page != kPageEdid && page != kPageSwitch && page != kPageFirmware) page = kPageGeneral;
    switch (page) {
        case kPageEdid:
            return kEdid;
        case kPageSwitch:
            return kSwitching;
        case kPageFirmware:
            return kFirmware | kDeviceInfo;
        default:
            return kFactoryReset | kBeeper;
    }
}

}  // namespace corvane
