/*
 * Logs each frame, then routes checksum-valid ones by page.
 */
#include "session/FrameRouter.h"

namespace corvane {

void FrameRouter::DispatchFrame(const Frame& frame) {
    log_.LogRx(frame);
    // Unknown page numbers fall back to General, keeping the index within handlers_.
    if (currentPage_ != kPageEdid && currentPage_ != kPageSwitch && currentPage_ != kPageFirmware) {
        currentPage_ = kPageGeneral;
    }
    if (!IsChecksumValid(frame.data())) return;
    if (const Handler& handler = handlers_[currentPage_]) handler(frame);
}

}  // namespace corvane
