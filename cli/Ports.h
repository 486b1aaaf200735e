#pragma once
// The machine's serial ports for corvane-cli: the `ports` command, and the device path a
// --port name stands for.

#include "link/SerialPorts.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace corvane {
class SystemPortSource;
}

namespace corvane::cli {

// How long the look for the holders, and then for the descriptions, may take.
constexpr int kPortsWaitMs = 3000;

struct PortLine {
    PortDevice device;
    PortDescription description;
    bool held = false;
    QStringList holders;  // "1234 (minicom)"; others' processes are unreadable unless root
};

// Every port in natural order, with what is known of it once its holders and descriptions
// were looked for. Throws PortEnumerationError.
std::vector<PortLine> ReadPorts(SystemPortSource& source);
// Prints them as the options ask; returns the exit code.
int ListPorts(SystemPortSource& source, bool json, bool quiet);

// A name from the port list (ttyUSB0) gives its device path; anything with a '/' is a path.
QString DevicePathOf(const QString& port, SystemPortSource& source);

}  // namespace corvane::cli
