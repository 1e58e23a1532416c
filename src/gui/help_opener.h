// The help key (F1): the manual page through the desktop's handler for
// "man:" addresses (a help browser), where the desktop has one. GUI thread.
#pragma once

#include <QUrl>

namespace durori {

// Opens url with the desktop's handler for its scheme; false when the
// desktop has none (asked with `xdg-mime query default x-scheme-handler/<scheme>`)
// or it could not be started.
bool open_with_desktop_handler(const QUrl& url);

}  // namespace durori
