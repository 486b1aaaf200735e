#pragma once
// What a device command asks of every device, read from its arguments with the pages' names.

#include "cli/Apply.h"
#include "session/EdidController.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace corvane::cli {

struct Job {
    enum class Kind {
        Info,
        Switch,
        Resolution,
        Audio,
        Vga,
        AutoAdjust,
        Scaler,
        EdidPreset,
        EdidCopy,
        Beep,
        FactoryReset,
        Firmware,
        Apply,
    };
    Kind kind = Kind::Info;
    QString command;
    int value = 0;  // the device's number of the input, resolution, source, format; 1/0 beeper
    EdidChoice edid;
    std::vector<std::uint8_t> image;  // the .fw file, checked before any port was opened
    QString imagePath;
    bool checkFileOnly = false;  // firmware --check: the file's checks, nothing sent
    ApplyRequest apply;
};

// Reads the device command's arguments; on refusal returns false with the message.
bool ParseJob(const QString& command, const QStringList& args, Job& job, QString& error);
QString EdidUsageText();

}  // namespace corvane::cli
