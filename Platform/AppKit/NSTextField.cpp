#include "AppKit/NSTextField.hpp"

#include <QLabel>

namespace mw {

std::shared_ptr<NSTextField> NSTextField::labelWithString(const std::string& text) {
  return std::make_shared<NSTextField>(text, false);
}
std::shared_ptr<NSTextField> NSTextField::wrappingLabelWithString(const std::string& text) {
  auto f = std::make_shared<NSTextField>(text, true);
  f->mode_ = NSLineBreakByWordWrapping;
  return f;
}
NSTextField::NSTextField(std::string text, bool wraps) : text_(std::move(text)), wraps_(wraps) {}
void NSTextField::setStringValue(const std::string& text) { text_ = text; apply(); }
void NSTextField::setFont(NSFont font) { font_ = font; apply(); }
void NSTextField::setTextColor(NSColor color) { color_ = color; apply(); }
void NSTextField::setLineBreakMode(NSLineBreakMode mode) { mode_ = mode; apply(); }
QWidget* NSTextField::createNativeWidget() { return new QLabel(QString::fromStdString(text_)); }
void NSTextField::apply() {}

}  // namespace mw
