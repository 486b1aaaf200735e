/*
 * Turns SIGINT and SIGTERM into a call on the event loop: the handler writes a byte to a
 * process-wide pipe, and a socket notifier drains the pipe's read end before running the stored
 * stop call.
 */
#include "framework/StopSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace corvane {
namespace {

int stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

}  // namespace

StopSignals::StopSignals() {
    // One pipe serves the whole process; if pipe2 fails, no handlers are installed and Installed()
    // stays false.
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    notifier_ = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char buffer[16];
        // The read end is non-blocking, so this loop takes every byte a burst wrote and then
        // stops.
        while (::read(stopPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (stop_) stop_();
    });
}

StopSignals::~StopSignals() = default;

bool StopSignals::Installed() const {
    return notifier_ != nullptr;
}

void StopSignals::OnStop(std::function<void()> stop) {
    stop_ = std::move(stop);
}

}  // namespace corvane
