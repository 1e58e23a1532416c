/*
 * Empty text gives an empty tooltip; any other text is escaped, wrapped for plain_tooltip and kept
 * on one preformatted line for cell_tooltip.
 */
#include "gui/plain_tooltip.h"

#include "gui/list_table_model.h"

#include <QTextDocument>

namespace durori {

QString plain_tooltip(const QString& text) {
  if (text.isEmpty()) return {};
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString cell_tooltip(const QString& text) {
  if (text.isEmpty()) return {};
  return QStringLiteral("<p style='white-space:pre'>") + single_line(text).toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace durori
