// The window icon is the installed SVG built into the program: every size is drawn, and the
// drawing is the blue tile with the white cloud and the green arrow.
#include "widgets/app_icon.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(AppIconTest, DrawsTheCloudPictureAtEverySize) {
    const QIcon icon = AppIcon();
    for (int side : {16, 24, 32, 48, 64, 128}) {
        const QImage image = icon.pixmap(side, side).toImage();
        ASSERT_EQ(image.size(), QSize(side, side)) << side;
        // A picture that failed to load leaves the whole image transparent.
        EXPECT_GT(qAlpha(image.pixel(side / 2, side / 2)), 0) << side;
    }

    const QImage image = icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    struct Spot {
        int x, y;
        QRgb colour;
        const char* what;
    } const spots[] = {
        {0, 0, qRgba(0, 0, 0, 0), "outside the rounded corner"},
        {6, 32, qRgb(51, 102, 153), "the tile"},
        {32, 20, qRgb(255, 255, 255), "the cloud"},
        {32, 48, qRgb(54, 209, 34), "the arrow"},
    };
    for (const Spot& spot : spots) {
        EXPECT_EQ(image.pixel(spot.x, spot.y), spot.colour) << spot.what;
    }
}

} // namespace
