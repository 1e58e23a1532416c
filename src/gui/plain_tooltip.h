// Tooltips that show text as it is. A Qt tooltip takes any text that
// "might be rich text" as HTML, and a phone's host name or version is
// untrusted: every tooltip of the window goes through these, which escape
// the text inside a rich-text frame, so "<b>x</b>" shows as those eight
// characters. GUI thread only (plain functions).
#pragma once

#include <QString>

namespace durori {

// One of the window's own explanations: wrapped to the tooltip's width,
// line breaks kept.
QString plain_tooltip(const QString& text);

// A cell's text as the cell shows it (on one line, control characters as
// blanks; see single_line), not wrapped.
QString cell_tooltip(const QString& text);

}  // namespace durori
