// The images drawn at build time stand in for the SVG engine's: every one there is, pixel for
// pixel, whichever way the program asks for it.
#include "framework/ResourceImages.h"
#include "resources/resource.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QResource>

namespace corvane {
namespace {

QImage Painted(const QIcon& icon, int side, qreal ratio, QIcon::Mode mode) {
    QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    icon.paint(&p, QRect(0, 0, side, side), Qt::AlignCenter, mode);
    return image;
}

TEST(ResourceImages, DrawnAtBuildTimeAsTheSvgEngineDrawsThem) {
    const QFileInfoList svgs = QDir(QStringLiteral(":/res")).entryInfoList({"*.svg"});
    ASSERT_FALSE(svgs.isEmpty());
    for (const QFileInfo& svg : svgs) {
        SCOPED_TRACE(svg.fileName().toStdString());
        const int id = svg.completeBaseName().toInt();
        const QIcon ours = ResourceImageIcon(id);
        const QIcon engine(svg.filePath());
        const bool firstFrame =
            id == IDR_MAINFRAME || id == IDI_CLOSE || id == IDI_MINIMIZE || id == IDI_LINK_DOWN;
        for (int side : kPrerenderedSides) {
            EXPECT_EQ(QResource(QStringLiteral(":/res/prerendered/%1-%2.rgba").arg(id).arg(side))
                          .isValid(),
                      firstFrame);
            EXPECT_EQ(ours.pixmap(QSize(side, side), 1.0).toImage(),
                      engine.pixmap(QSize(side, side), 1.0).toImage());
        }
        // Sizes and looks not drawn at build time come from the engine.
        EXPECT_EQ(ours.pixmap(QSize(24, 20), 1.0).toImage(),
                  engine.pixmap(QSize(24, 20), 1.0).toImage());
        for (qreal ratio : {1.0, 2.0}) {
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                EXPECT_EQ(Painted(ours, 16, ratio, mode), Painted(engine, 16, ratio, mode));
            }
        }
    }
    EXPECT_TRUE(ResourceImageIcon(1).isNull());
}

}  // namespace
}  // namespace corvane
