#pragma once
// Ctrl+C and SIGTERM as a call on the event loop. A signal handler may do almost nothing: it
// writes a byte to a pipe, and a socket notifier reads it on the loop's thread.

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace corvane {

class StopSignals {
public:
    // Catches SIGINT and SIGTERM from now on, for the whole process; Installed() says whether
    // the pipe could be made.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Installed() const;
    // stop runs on the event loop once for every burst of signals; a later call replaces it.
    void OnStop(std::function<void()> stop);

private:
    std::function<void()> stop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace corvane
