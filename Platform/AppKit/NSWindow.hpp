// A window, on a QDialog (SheetDialog). Main thread. A sheet is presented by beginSheet on its
// parent, which opens the sheet's dialog window-modal over the parent's window (QDialog::open);
// endSheet hides it. The content view's widget fills the dialog; without the resizable style the
// dialog keeps its content size. Unlike the platform, a window manager may still draw a close
// button on a titled-only window, and Escape closes a dialog: both are taken as the close action
// (setCloseAction) or, without one, as a click on the window's default button (key equivalent
// Return), so that they leave a sheet as its own "Done" does.
#pragma once
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "AppKit/NSView.hpp"
#include "Foundation/PlatformExport.hpp"

class QDialog;
class QWidget;

namespace mw {

enum NSWindowStyleMask : unsigned {
  NSWindowStyleMaskBorderless = 0,
  NSWindowStyleMaskTitled = 1,
  NSWindowStyleMaskClosable = 2,
  NSWindowStyleMaskMiniaturizable = 4,
  NSWindowStyleMaskResizable = 8,
};
enum NSBackingStoreType : unsigned { NSBackingStoreRetained = 0, NSBackingStoreNonretained = 1, NSBackingStoreBuffered = 2 };

class MW_PLATFORM_EXPORT NSWindow : public NSObject, public std::enable_shared_from_this<NSWindow> {
 public:
  static std::shared_ptr<NSWindow> initWithContentRect(NSRect contentRect, unsigned styleMask,
                                                       NSBackingStoreType backing, bool defer);
  // A window around an existing widget of the host (a settings window).
  static std::shared_ptr<NSWindow> windowWithWidget(QWidget* widget);
  ~NSWindow() override;

  void setTitle(const std::string& title);
  std::string title() const;
  unsigned styleMask() const { return styleMask_; }

  void setContentView(std::shared_ptr<NSView> view);
  std::shared_ptr<NSView> contentView() const { return contentView_; }
  void setContentSize(NSSize size);
  NSSize contentSize() const;

  // Sheets: presented over this window, or ended.
  void beginSheet(std::shared_ptr<NSWindow> sheet, std::function<void()> completion = {});
  void endSheet(std::shared_ptr<NSWindow> sheet);
  std::shared_ptr<NSWindow> sheetParent() const { return sheetParent_.lock(); }
  std::shared_ptr<NSWindow> attachedSheet() const { return attachedSheet_; }
  bool isVisible() const;
  void orderOut(std::shared_ptr<NSObject> sender);
  void makeKeyAndOrderFront(std::shared_ptr<NSObject> sender);

  // Where a close from the window manager goes: a target and selector, as "Done" would.
  void setCloseAction(std::weak_ptr<NSObject> target, SEL action);

  // The Qt widget behind the window: a QDialog for windows made here.
  QWidget* nativeWidget() const;

 private:
  NSWindow() = default;
  bool handleCloseRequest();
  // Guarded: the host may delete its own widget, and a sheet's parent deletes the sheet's dialog.
  QPointer<QWidget> widget_;
  bool ownsWidget_ = false;
  unsigned styleMask_ = 0;
  std::shared_ptr<NSView> contentView_;
  std::weak_ptr<NSWindow> sheetParent_;
  std::shared_ptr<NSWindow> attachedSheet_;
  std::function<void()> sheetCompletion_;
  std::weak_ptr<NSObject> closeTarget_;
  SEL closeAction_;
  friend class NSApplication;
};

}  // namespace mw
