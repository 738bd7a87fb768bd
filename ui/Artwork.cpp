/*
 * Renders the SVG from the program's resources separately for each icon size, on a transparent
 * ground, so that no size is scaled from another.
 */
#include "Artwork.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap ProgramPicture(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/glyphmill.svg"));
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(ProgramPicture(size));
    return icon;
}
