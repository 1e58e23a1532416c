// durori-icon-export FOLDER: writes the program's icon for the desktop into
// FOLDER as an icon-theme tree: hicolor/<n>x<n>/apps/<name>.png for each
// size and hicolor/scalable/apps/<name>.svg, drawn from the same shapes as
// the window's icon. Run by the build; not installed.
//
//   durori-icon-export FOLDER NAME SIZE...
#include "gui/program_icon.h"

#include <QDir>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: durori-icon-export FOLDER NAME SIZE...\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor/");
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "durori-icon-export: bad size %s\n", argv[i]);
      return 2;
    }
    const QString folder = root + QStringLiteral("%1x%1/apps/").arg(size);
    if (!QDir().mkpath(folder) || !durori::program_icon_image(size).save(folder + name + ".png", "PNG")) {
      std::fprintf(stderr, "durori-icon-export: cannot write %s\n", qPrintable(folder + name + ".png"));
      return 1;
    }
  }
  const QString folder = root + QStringLiteral("scalable/apps/");
  QSaveFile svg(folder + name + ".svg");
  if (!QDir().mkpath(folder) || !svg.open(QIODevice::WriteOnly) ||
      svg.write(durori::program_icon_svg()) < 0 || !svg.commit()) {
    std::fprintf(stderr, "durori-icon-export: cannot write %s\n", qPrintable(svg.fileName()));
    return 1;
  }
  return 0;
}
