// What the watcher's org.freedesktop.ScreenSaver keeps of the requests any program on the session
// bus may send it: a few inhibitors per caller and a few hundred in all (a film player holds one,
// a browser one per tab that plays), and a program's name and reason cut to a line's worth, with
// no control characters that would start a line of their own in the log. Any thread; no state.
#pragma once
#include <QString>
#include <cstddef>

namespace mw::host {

struct InhibitorBounds {
  static constexpr size_t kPerCaller = 32;
  static constexpr size_t kInAll = 512;
  static constexpr int kTextLength = 200;  // UTF-16 units

  // The text as kept and logged: control characters as spaces, cut to kTextLength with an
  // ellipsis, never between the halves of a surrogate pair.
  static QString cut(const QString& text) {
    QString kept = text.left(kTextLength + 1);
    for (QChar& c : kept)
      if (c.category() == QChar::Other_Control) c = u' ';
    if (kept.size() <= kTextLength) return kept;
    int length = kTextLength - 1;
    if (kept.at(length - 1).isHighSurrogate()) --length;
    return kept.left(length) + QChar(0x2026);
  }
};

}  // namespace mw::host
