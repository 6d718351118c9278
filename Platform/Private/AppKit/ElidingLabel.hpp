// The label widget behind NSTextField: plain text only, and, when asked, one line whose middle is
// replaced by an ellipsis to fit the label's current width, elided again whenever it is painted
// at a new width. Main thread. text() is always the whole string; shownText() what is painted.
#pragma once
#include <QLabel>
#include <QString>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT ElidingLabel : public QLabel {
 public:
  explicit ElidingLabel(const QString& text, QWidget* parent = nullptr);

  void setElidesMiddle(bool elides);
  bool elidesMiddle() const { return elidesMiddle_; }
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool elidesMiddle_ = false;
};

}  // namespace mw
