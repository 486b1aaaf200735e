#include "framework/ResourceImages.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QResource>

#include <map>

namespace corvane {
namespace {

QString ImagePath(int id, const char* extension) {
    return QStringLiteral(":/res/%1.%2").arg(id).arg(QLatin1String(extension));
}

// Image id as drawn at build time for size, or a null image.
QImage Prerendered(int id, QSize size) {
    if (size.width() != size.height()) return {};
    const QResource resource(
        QStringLiteral(":/res/prerendered/%1-%2.rgba").arg(id).arg(size.width()));
    if (!resource.isValid()) return {};
    const QByteArray data = resource.uncompressedData();
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    if (data.size() < 4) return {};
    const int w = bytes[0] | bytes[1] << 8;
    const int h = bytes[2] | bytes[3] << 8;
    if (data.size() != 4 + qsizetype(w) * h * 4) return {};
    // The format the engine draws in; converting makes the copy that outlives data.
    return QImage(bytes + 4, w, h, w * 4, QImage::Format_RGBA8888_Premultiplied)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Answers as the SVG engine does (its pixmap, its size and its painting), from the images drawn
// at build time where there is one, and from the engine itself otherwise.
class ResourceImageEngine final : public QIconEngine {
public:
    explicit ResourceImageEngine(int id) : id_(id) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (mode == QIcon::Normal && size.width() == size.height()) {
            auto known = drawn_.find(size.width());
            if (known == drawn_.end()) {
                known =
                    drawn_.emplace(size.width(), QPixmap::fromImage(Prerendered(id_, size))).first;
            }
            if (!known->second.isNull()) return known->second;
        }
        return Svg().pixmap(size, 1.0, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pixmap(size, mode, state).size();
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        QSize pixmapSize = rect.size();
        if (painter->device()) pixmapSize *= painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(pixmapSize, mode, state));
    }

    QIconEngine* clone() const override { return new ResourceImageEngine(id_); }
    QString key() const override { return QStringLiteral("corvane-resource-image"); }

private:
    QIcon& Svg() {
        if (svg_.isNull()) svg_ = QIcon(ImagePath(id_, "svg"));
        return svg_;
    }

    const int id_;
    std::map<int, QPixmap> drawn_;  // by side; null where nothing was drawn at build time
    QIcon svg_;
};

}  // namespace

QIcon ResourceImageIcon(int id) {
    if (QFile::exists(ImagePath(id, "svg"))) return QIcon(new ResourceImageEngine(id));
    if (QFile::exists(ImagePath(id, "png"))) return QIcon(ImagePath(id, "png"));
    return {};
}

}  // namespace corvane
