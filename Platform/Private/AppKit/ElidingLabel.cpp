#include "AppKit/ElidingLabel.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <cmath>

namespace mw {

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // Texts come from file names and the like: never interpret them as markup or links.
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setText(text);
}

void ElidingLabel::setElidesMiddle(bool elides) {
  if (elides == elidesMiddle_) return;
  elidesMiddle_ = elides;
  if (elides) setWordWrap(false);
  updateGeometry();
  update();
}

QString ElidingLabel::shownText() const {
  if (!elidesMiddle_) return text();
  int available = contentsRect().width() - 2 * margin();
  QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, qMax(available, 0));
  // With no room at all the label still shows its ellipsis rather than nothing.
  if (shown.isEmpty() && !text().isEmpty()) shown = QStringLiteral("\u2026");
  return shown;
}

QSize ElidingLabel::sizeHint() const {
  if (!elidesMiddle_) return QLabel::sizeHint();
  // The whole text on one line, so that a wider window shows more of it again.
  QMargins m = contentsMargins();
  // Rounded up from the exact advance: eliding compares against fractional widths.
  int textWidth = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
  return QSize(textWidth + m.left() + m.right() + 2 * margin(),
               fontMetrics().height() + m.top() + m.bottom() + 2 * margin());
}

QSize ElidingLabel::minimumSizeHint() const {
  if (!elidesMiddle_) return QLabel::minimumSizeHint();
  QSize hint = sizeHint();
  return QSize(qMin(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3), hint.height());
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
  if (!elidesMiddle_) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  int flags = int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextSingleLine;
  style()->drawItemText(&painter, area, flags, palette(), isEnabled(), shownText(), foregroundRole());
}

}  // namespace mw
