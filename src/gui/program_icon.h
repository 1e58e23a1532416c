// The program's icon: a desk phone's outline with its display and keys,
// drawn from one table of shapes on a 16 x 16 grid. The window, the tray
// and the About box draw it at run time; at build time the same table gives
// the icon files of the desktop (PNG in several sizes and SVG, written by
// durori-icon-export), so the desktop and the window show the same picture.
// GUI thread only for program_icon(); the others need no QApplication.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>

namespace durori {

// The sizes program_icon() holds, up to 256 pixels for high-density
// screens (the desktop's scaling picks the nearest, not a blurred 48).
inline constexpr int kProgramIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The icon in the sizes the window, the tray and the About box use.
QIcon program_icon();

// The icon drawn on a transparent square of size x size pixels.
QImage program_icon_image(int size);

// The icon as an SVG document (view box 0 0 16 16).
QByteArray program_icon_svg();

}  // namespace durori
