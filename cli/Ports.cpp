/*
 * Lists the machine's serial ports and turns a --port name into a device path. ReadPorts waits for
 * a pass of the SystemPortSource, takes its list, waits for the descriptions, sorts by
 * PortNameLess and, for each held port, looks up the processes holding it. ListPorts prints those
 * lines as JSON or text and returns the exit code.
 */
#include "cli/Ports.h"

#include "cli/Output.h"
#include "link/SerialDiagnosis.h"
#include "link/SystemPorts.h"

#include <QJsonObject>

#include <algorithm>

namespace corvane::cli {
namespace {

QString UsbIds(const PortDescription& d) {
    // Needs both IDs; e.g. 0x1a2b and 0x3c print as "1a2b:003c", four zero-padded hex digits each.
    if (!d.vendorId || !d.productId) return {};
    return QStringLiteral("%1:%2")
        .arg(*d.vendorId, 4, 16, QLatin1Char('0'))
        .arg(*d.productId, 4, 16, QLatin1Char('0'));
}

}  // namespace

QString DevicePathOf(const QString& port, SystemPortSource& source) {
    // A path is used as given, without waiting for the list.
    if (port.contains(QLatin1Char('/'))) return port;
    source.WaitForPass(kPortsWaitMs);
    for (const PortDevice& device : source.Devices()) {
        if (device.name == port) return device.path;
    }
    // A name not in the list falls back to /dev/ plus the name, e.g. "ttyS3" gives "/dev/ttyS3".
    return QStringLiteral("/dev/") + port;
}

std::vector<PortLine> ReadPorts(SystemPortSource& source) {
    source.WaitForPass(kPortsWaitMs);
    std::vector<PortDevice> devices = source.Devices();
    // The descriptions are asked for by the list just read.
    source.WaitForDescriptions(kPortsWaitMs);
    std::sort(devices.begin(), devices.end(), [](const PortDevice& a, const PortDevice& b) {
        return PortNameLess(a.name, b.name);
    });
    std::vector<PortLine> lines;
    for (const PortDevice& device : devices) {
        PortLine line{device, source.Describe(device), source.IsHeld(device), {}};
        // Holders are looked for only on held ports, each as "pid (name)".
        if (line.held) {
            for (const serialdiag::Holder& h : serialdiag::FindHolders(device.path.toStdString()))
                line.holders << QStringLiteral("%1 (%2)").arg(h.pid).arg(
                    QString::fromStdString(h.name));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

int ListPorts(SystemPortSource& source, bool json, bool quiet) {
    std::vector<PortLine> lines;
    try {
        lines = ReadPorts(source);
    } catch (const PortEnumerationError& e) {
        PrintErr(QStringLiteral("Cannot list the serial ports: %1\n").arg(e.what()));
        return 1;
    }
    for (const PortLine& port : lines) {
        const PortDescription& d = port.description;
        const QString usb = UsbIds(d);
        if (json) {
            QJsonObject o;
            o[QStringLiteral("name")] = port.device.name;
            o[QStringLiteral("path")] = port.device.path;
            o[QStringLiteral("description")] = d.description;
            o[QStringLiteral("manufacturer")] = d.manufacturer;
            o[QStringLiteral("usb")] = usb;
            o[QStringLiteral("serial_number")] = d.serialNumber;
            o[QStringLiteral("by_id")] = d.stablePath;
            o[QStringLiteral("busy")] = port.held;
            o[QStringLiteral("held_by")] = port.holders.join(QStringLiteral(", "));
            PrintJson(o);
            continue;
        }
        // With --quiet nothing is printed and the exit code is still 0.
        if (quiet) continue;
        QString text = port.device.name + QStringLiteral("  ") + port.device.path;
        if (!d.description.isEmpty()) text += QStringLiteral("  ") + d.description;
        if (!d.manufacturer.isEmpty()) text += QStringLiteral(" (") + d.manufacturer + ')';
        if (!usb.isEmpty()) text += QStringLiteral("  USB ") + usb;
        if (!d.serialNumber.isEmpty()) text += QStringLiteral("  serial ") + d.serialNumber;
        if (!d.stablePath.isEmpty()) text += QStringLiteral("  ") + d.stablePath;
        if (port.held) {
            text += QStringLiteral("  busy");
            if (!port.holders.isEmpty())
                text += QStringLiteral(", held by ") + port.holders.join(QStringLiteral(", "));
        }
        PrintOut(text + '\n');
    }
    return 0;
}

}  // namespace corvane::cli
