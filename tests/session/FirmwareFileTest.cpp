// The .fw file check that the firmware page and corvane-cli share: only a regular file of a
// sendable length is read, and nothing named by mistake can hang the program.
#include "protocol/FirmwareImage.h"
#include "session/FirmwareController.h"
#include "session/FirmwareFile.h"
#include "tests/support/SwitcherRig.h"
#include "tests/support/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

namespace corvane {
namespace {

void Write(const QString& path, qsizetype size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, '\x5A'));
}

TEST(FirmwareFile, OnlyARegularFileOfASendableLengthIsRead) {
    test::Watchdog watchdog(20);
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("pipe.fw").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nobody writes to the FIFO: opening it for reading would wait for ever.
    EXPECT_EQ(ReadFirmwareFile(fifo).status, FirmwareFile::Status::NotAFile);
    EXPECT_EQ(ReadFirmwareFile(dir.path().toStdString()).status, FirmwareFile::Status::NotAFile);
    EXPECT_EQ(ReadFirmwareFile("/dev/null").status, FirmwareFile::Status::NotAFile);

    const FirmwareFile missing = ReadFirmwareFile(dir.filePath("none.fw").toStdString());
    EXPECT_EQ(missing.status, FirmwareFile::Status::Unreadable);
    EXPECT_EQ(missing.error, ENOENT);

    for (const auto& [size, sendable] :
         std::vector<std::pair<int, bool>>{{2, false},
                                           {3, true},
                                           {kFirmwareImageCapacity, true},
                                           {kFirmwareImageCapacity + 1, false},
                                           {kFirmwareImageCapacity + 5000, false}}) {
        const QString path = dir.filePath(QString::number(size) + ".fw");
        Write(path, size);
        const FirmwareFile file = ReadFirmwareFile(path.toStdString());
        EXPECT_EQ(file.status, FirmwareFile::Status::Read) << size;
        EXPECT_LE(file.bytes.size(), std::size_t(kFirmwareImageCapacity + 1)) << size;
        EXPECT_EQ(file.Sendable(), sendable) << size;
    }

    // The firmware page loads through the same check: a FIFO is refused with the page's message
    // and the image loaded before stays.
    test::SwitcherRig rig;
    FirmwareController& controller = rig.device.Firmware();
    ASSERT_EQ(controller.LoadFile(dir.filePath("3.fw")), FirmwareController::LoadResult::Loaded);
    EXPECT_EQ(controller.LoadFile(QString::fromStdString(fifo)),
              FirmwareController::LoadResult::Refused);
    EXPECT_EQ(rig.log.refused, QStringList{"Invalid file(.fw)!"});
    EXPECT_EQ(controller.ImageLength(), 3);
}

}  // namespace
}  // namespace corvane
