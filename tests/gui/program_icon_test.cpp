// The program's icon as the window draws it and as the desktop's icon files
// carry it: every size is drawn on a transparent square with the phone's
// display in the same place, and the SVG holds the same shapes as an XML
// document the desktop can read.
#include "gui/program_icon.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace durori {
namespace {

TEST(ProgramIcon, EverySizeShowsTheSamePhone) {
  for (const int size : {16, 24, 48, 256}) {
    SCOPED_TRACE(size);
    const QImage image = program_icon_image(size);
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // the corners stay transparent
    EXPECT_EQ(qAlpha(image.pixel(size - 1, size - 1)), 0);
    // The display (3..13 x 4..8 on the 16 grid) and the body below it.
    EXPECT_EQ(image.pixelColor(size / 2, size * 6 / 16), QColor(180, 220, 240));
    EXPECT_EQ(image.pixelColor(size * 2 / 16, size * 12 / 16), QColor(32, 64, 128));
  }
  EXPECT_FALSE(program_icon().isNull());
  // Sizes up to 256 pixels for high-density screens, each drawn, not scaled.
  QList<QSize> sizes;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) sizes << QSize(size, size);
  EXPECT_EQ(program_icon().availableSizes(), sizes);
}

TEST(ProgramIcon, TheSvgHoldsTheSameShapes) {
  QXmlStreamReader xml(program_icon_svg());
  QStringList fills;
  QString view_box;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("svg")) view_box = xml.attributes().value("viewBox").toString();
    if (xml.name() == QLatin1String("rect")) fills << xml.attributes().value("fill").toString();
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(view_box, "0 0 16 16");
  EXPECT_EQ(fills, (QStringList{"#204080", "#b4dcf0", "#e6e6e6", "#e6e6e6", "#e6e6e6", "#e6e6e6", "#e6e6e6",
                                "#e6e6e6"}));
}

}  // namespace
}  // namespace durori
