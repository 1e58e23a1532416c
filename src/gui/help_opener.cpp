#include "gui/help_opener.h"

#include <QDesktopServices>
#include <QProcess>

namespace durori {
namespace {

// Whether the desktop names a program for the scheme. xdg-open itself
// cannot say: it starts and reports success before it knows.
bool desktop_has_handler(const QString& scheme) {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                            QStringLiteral("x-scheme-handler/") + scheme});
  if (!query.waitForStarted(2000)) return false;
  if (!query.waitForFinished(3000)) {
    query.kill();
    query.waitForFinished(1000);
    return false;
  }
  return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
         !query.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace

bool open_with_desktop_handler(const QUrl& url) {
  if (!desktop_has_handler(url.scheme())) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace durori
