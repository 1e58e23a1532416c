/*
 * Renders one table of shapes in two ways: as a raster image scaled from the 16-unit grid, and as
 * SVG with that grid as its view box, so both pictures come from the same list. program_icon
 * collects one raster for each size in kProgramIconSizes.
 */
#include "gui/program_icon.h"

#include <QPainter>
#include <QPixmap>

#include <vector>

namespace durori {
namespace {

// One filled shape of the icon, on the 16 x 16 grid.
struct Shape {
  qreal x, y, width, height;
  qreal corner;  // radius of rounded corners; 0 for a sharp rectangle
  QRgb colour;
};

constexpr QRgb kBody = qRgb(32, 64, 128);
constexpr QRgb kDisplay = qRgb(180, 220, 240);
constexpr QRgb kKey = qRgb(230, 230, 230);

// The body, the display, then two rows of three keys.
std::vector<Shape> shapes() {
  // The keys sit at x 3.5, 7 and 10.5 and y 9.5 and 11.5, each 2 by 1.2 units, below the display.
  std::vector<Shape> list = {{1, 2, 14, 12, 2, kBody}, {3, 4, 10, 4, 0, kDisplay}};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 3; ++col) list.push_back({3.5 + col * 3.5, 9.5 + row * 2, 2, 1.2, 0, kKey});
  }
  return list;
}

}  // namespace

QImage program_icon_image(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // One grid unit in pixels: at size 48, u is 3, so the body becomes 42 by 36 pixels with corner
  // radii of 6.
  const qreal u = size / 16.0;
  for (const Shape& s : shapes()) {
    p.setBrush(QColor(s.colour));
    const QRectF r(s.x * u, s.y * u, s.width * u, s.height * u);
    if (s.corner > 0) {
      p.drawRoundedRect(r, s.corner * u, s.corner * u);
    } else {
      p.drawRect(r);
    }
  }
  return image;
}

QByteArray program_icon_svg() {
  QByteArray svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">\n";
  for (const Shape& s : shapes()) {
    svg += "  <rect x=\"" + QByteArray::number(s.x) + "\" y=\"" + QByteArray::number(s.y) + "\" width=\"" +
           QByteArray::number(s.width) + "\" height=\"" + QByteArray::number(s.height) + "\"";
    if (s.corner > 0) {
      svg += " rx=\"" + QByteArray::number(s.corner) + "\" ry=\"" + QByteArray::number(s.corner) + "\"";
    }
    // QColor::name gives the #rrggbb form that SVG accepts.
    svg += " fill=\"" + QColor(s.colour).name().toLatin1() + "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

QIcon program_icon() {
  QIcon icon;
  for (int size : kProgramIconSizes) icon.addPixmap(QPixmap::fromImage(program_icon_image(size)));
  return icon;
}

}  // namespace durori
