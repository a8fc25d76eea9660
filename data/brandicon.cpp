// Writes the application's icon, drawn from the brand picture, as PNG files of the hicolor theme:
//     brandicon OUTDIR NAME SIZE...   ->   OUTDIR/SIZExSIZE/apps/NAME.png
// Run at build time on Qt's offscreen platform; it needs fonts, not a display.
#include "document/brandimage.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: brandicon OUTDIR NAME SIZE...\n");
        return 2;
    }
    const QString root = arguments.at(1);
    const QString name = arguments.at(2);
    for (const QString& text : arguments.mid(3)) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size < 8 || size > 1024) {
            std::fprintf(stderr, "brandicon: bad size %s\n", qPrintable(text));
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(folder, name);
        if (!QDir().mkpath(folder) || !BrandImage::renderIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "brandicon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
