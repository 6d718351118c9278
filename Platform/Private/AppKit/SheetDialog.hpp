// The dialog behind a window made by NSWindow. Main thread. Escape, and a close from the window
// manager, both arrive as reject(); the dialog hands them to its window first, so that closing
// the options sheet acts like its own "Done" instead of only hiding it.
#pragma once
#include <QDialog>
#include <functional>

namespace mw {

class SheetDialog : public QDialog {
 public:
  SheetDialog();
  // Answers true when it dealt with the request; otherwise the dialog hides as usual.
  void setCloseRequestHandler(std::function<bool()> handler) { closeRequestHandler_ = std::move(handler); }
  void reject() override;

 private:
  std::function<bool()> closeRequestHandler_;
  bool handlingClose_ = false;
};

}  // namespace mw
