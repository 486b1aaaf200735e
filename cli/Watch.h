#pragma once
// corvane-cli watch: every switcher given by --port or --host kept on line, as corvane-bridge
// keeps it, with one JSON line on stdout per state change and per online or offline event.

#include "cli/Options.h"
#include "framework/StopSignals.h"

namespace corvane::cli {

// Runs until stopFd becomes readable (the signal handler writes to it). Returns the exit code.
int RunWatch(const Options& options, StopSignals& stop);

QString WatchUsageText();

}  // namespace corvane::cli
