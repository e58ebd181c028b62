#pragma once

#include <QString>

// The first maxLength UTF-16 units of text, one fewer where the last would be the first half of a
// surrogate pair, so a cut never leaves half a character; text itself when it fits.
[[nodiscard]] QString cutText(const QString &text, qsizetype maxLength);
