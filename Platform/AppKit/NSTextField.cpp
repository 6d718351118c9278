/*
 * Keeps a label's text, font, colour and line break mode in fields and copies them all onto an
 * ElidingLabel. Each setter stores its value first and then calls apply(), which does nothing
 * while there is no widget. createNativeWidget() runs the same applyTo(), so values set before the
 * widget exists are not lost.
 */
#include "AppKit/NSTextField.hpp"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include "AppKit/ElidingLabel.hpp"

namespace mw {

namespace {

QFont::Weight qtWeight(NSFontWeight weight) {
  if (weight >= NSFontWeightBold) return QFont::Bold;
  if (weight >= NSFontWeightSemibold) return QFont::DemiBold;
  if (weight >= NSFontWeightMedium) return QFont::Medium;
  if (weight <= -0.4) return QFont::Light;
  return QFont::Normal;
}

}  // namespace

std::shared_ptr<NSTextField> NSTextField::labelWithString(const std::string& text) {
  return std::make_shared<NSTextField>(text, false);
}
std::shared_ptr<NSTextField> NSTextField::wrappingLabelWithString(const std::string& text) {
  auto f = std::make_shared<NSTextField>(text, true);
  // applyTo() decides by mode_ and does not read wraps_, so this line is what makes the label
  // wrap.
  f->mode_ = NSLineBreakByWordWrapping;
  return f;
}
NSTextField::NSTextField(std::string text, bool wraps) : text_(std::move(text)), wraps_(wraps) {}
void NSTextField::setStringValue(const std::string& text) {
  text_ = text;
  apply();
}
void NSTextField::setFont(NSFont font) {
  font_ = font;
  apply();
}
void NSTextField::setTextColor(NSColor color) {
  color_ = color;
  apply();
}
void NSTextField::setLineBreakMode(NSLineBreakMode mode) {
  mode_ = mode;
  apply();
}

QWidget* NSTextField::createNativeWidget() {
  auto* label = new ElidingLabel(QString::fromStdString(text_));
  applyTo(label);
  return label;
}

void NSTextField::apply() {
  if (auto* label = dynamic_cast<ElidingLabel*>(existingWidget())) applyTo(label);
}

void NSTextField::applyTo(ElidingLabel* label) const {
  // Only a wrapping label (or one told to wrap) takes several lines; the others stay on one.
  bool wordWrap = mode_ == NSLineBreakByWordWrapping || mode_ == NSLineBreakByCharWrapping;
  label->setElidesMiddle(mode_ == NSLineBreakByTruncatingMiddle);
  label->setWordWrap(wordWrap && mode_ != NSLineBreakByTruncatingMiddle);
  label->setText(QString::fromStdString(text_));
  if (font_) {
    QFont font = QApplication::font();
    // A size of zero or less keeps the application font's size, since Qt refuses such sizes.
    font.setPointSizeF(font_->pointSize() > 0 ? font_->pointSize() : font.pointSizeF());
    font.setWeight(qtWeight(font_->weight()));
    label->setFont(font);
  }
  if (color_) {
    CGColor c = color_->cgColor();
    // Starts from the label's own palette so that its other colour roles stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                                            static_cast<float>(c.blue), static_cast<float>(c.alpha)));
    label->setPalette(palette);
  }
}

}  // namespace mw
