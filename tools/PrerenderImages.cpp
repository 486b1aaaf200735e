// Renders the program's SVG images at build time, at the sizes the first frame shows them, as
// the toolkit's SVG icon engine renders them, so that the program can start without loading that
// engine (framework/ResourceImages.h). Usage: corvane-prerender-images OUTDIR SIDES SVG...
// SIDES is a comma-separated list of square sizes in pixels. Each SVG image N.svg at side S
// becomes OUTDIR/N-S.rgba: its width and height as two little-endian 16-bit numbers, then its
// pixels, premultiplied RGBA, row by row.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTextStream>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() < 4) {
        err << "usage: corvane-prerender-images OUTDIR SIDES SVG...\n";
        return 2;
    }
    const QDir out(args[1]);
    if (!QDir().mkpath(out.path())) {
        err << "corvane-prerender-images: cannot make " << out.path() << "\n";
        return 1;
    }
    for (const QString& svg : args.mid(3)) {
        const QIcon icon(svg);
        for (const QString& side : args[2].split(QLatin1Char(','))) {
            const int s = side.toInt();
            // As the program's icons ask for it: the engine's own image, at a ratio of one.
            const QImage image = icon.pixmap(QSize(s, s), 1.0)
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            if (image.isNull() || image.width() > 0xFFFF || image.height() > 0xFFFF) {
                err << "corvane-prerender-images: cannot render " << svg << " at " << s << "\n";
                return 1;
            }
            QByteArray data;
            for (int n : {image.width(), image.height()}) {
                data.append(static_cast<char>(n & 0xFF));
                data.append(static_cast<char>(n >> 8));
            }
            for (int y = 0; y < image.height(); ++y) {
                data.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                            image.width() * 4);
            }
            QFile file(out.filePath(
                QStringLiteral("%1-%2.rgba").arg(QFileInfo(svg).completeBaseName()).arg(s)));
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
                err << "corvane-prerender-images: cannot write " << file.fileName() << "\n";
                return 1;
            }
        }
    }
    return 0;
}
