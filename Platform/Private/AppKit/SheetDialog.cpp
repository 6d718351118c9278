#include "AppKit/SheetDialog.hpp"

#include <QPointer>

namespace mw {

SheetDialog::SheetDialog() = default;

void SheetDialog::reject() {
  if (handlingClose_ || !closeRequestHandler_) {
    QDialog::reject();
    return;
  }
  QPointer<SheetDialog> guard(this);
  handlingClose_ = true;
  // Copied: the handler may release the window, which clears or replaces it.
  auto handler = closeRequestHandler_;
  bool handled = handler();
  if (!guard) return;
  handlingClose_ = false;
  if (!handled) QDialog::reject();
}

}  // namespace mw
