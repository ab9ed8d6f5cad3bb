#include "widgets/app_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// The same picture the desktop installs (data/icons), so the window and the menus agree.
constexpr const char* kIconResource = ":/icons/org.parvex.Parvex.svg";

QPixmap DrawIcon(QSvgRenderer& renderer, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

} // namespace

QIcon AppIcon() {
    QSvgRenderer renderer{QString::fromLatin1(kIconResource)};
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128}) {
        icon.addPixmap(DrawIcon(renderer, side));
    }
    return icon;
}
