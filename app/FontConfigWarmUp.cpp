/*
 * Runs FcInit on a thread of its own from construction; Wait and the destructor join it, and a
 * second Wait does nothing.
 */
#include "app/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace corvane {

FontConfigWarmUp::FontConfigWarmUp() : thread_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() {
    Wait();
}

void FontConfigWarmUp::Wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace corvane
