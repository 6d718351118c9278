// A view: a frame in its superview, a bounds of the same size at the origin, subviews, and an
// optional backing layer. Main thread. Behind it stands a Qt widget, made on first use by
// nativeWidget(); subclasses make their own kind. Unlike the platform, coordinates have their
// origin at the top left, and the layer of a plain view is painted by nothing: only a screen saver
// view's window paints its layer tree.
#pragma once
#include <QPointer>
#include <memory>
#include <vector>

#include "AppKit/CALayer.hpp"
#include "Foundation/NSGeometry.hpp"
#include "Foundation/NSObject.hpp"
#include "Foundation/PlatformExport.hpp"

class QWidget;

namespace mw {

class NSLayoutXAxisAnchor;
class NSLayoutYAxisAnchor;
class NSWindow;

class MW_PLATFORM_EXPORT NSView : public NSObject, public std::enable_shared_from_this<NSView> {
 public:
  static std::shared_ptr<NSView> initWithFrame(NSRect frame);
  explicit NSView(NSRect frame = {});
  ~NSView() override;

  NSRect frame() const { return frame_; }
  NSRect bounds() const { return NSRect{{0, 0}, frame_.size}; }
  void setFrame(NSRect frame);
  void setFrameSize(NSSize size);

  void addSubview(std::shared_ptr<NSView> view);
  const std::vector<std::shared_ptr<NSView>>& subviews() const { return subviews_; }
  std::shared_ptr<NSView> superview() const { return superview_.lock(); }
  std::shared_ptr<NSWindow> window() const;

  // Layer backing: setWantsLayer(true) gives the view a root layer sized to its bounds, the one
  // makeBackingLayer makes (none when it makes none).
  virtual void setWantsLayer(bool wants);
  bool wantsLayer() const { return wantsLayer_; }
  std::shared_ptr<CALayer> layer() const { return layer_; }

  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool value) { translatesMask_ = value; }
  std::shared_ptr<NSLayoutXAxisAnchor> leadingAnchor();
  std::shared_ptr<NSLayoutXAxisAnchor> trailingAnchor();
  std::shared_ptr<NSLayoutYAxisAnchor> topAnchor();
  std::shared_ptr<NSLayoutYAxisAnchor> bottomAnchor();

  // The Qt widget behind the view, made on first use, holding the subviews' widgets. A subview
  // pinned to this view's edges by active constraints fills this widget's layout, inset by the
  // constraints' constants; other subviews are placed at their frames.
  QWidget* nativeWidget();

 protected:
  // The layer setWantsLayer(true) gives the view: a plain CALayer.
  virtual std::shared_ptr<CALayer> makeBackingLayer();
  virtual QWidget* createNativeWidget();
  // The widget if it was made and still exists, without making one.
  QWidget* existingWidget() const;
  // Called after the frame's size changed.
  virtual void frameSizeChanged() {}

 private:
  friend class NSWindow;
  friend class NSLayoutConstraint;
  // Margins of a subview pinned to this view's edges (left, top, right, bottom), or none.
  struct EdgePins {
    std::weak_ptr<NSView> subview;
    double inset[4] = {0, 0, 0, 0};
    bool pinned[4] = {false, false, false, false};
  };
  void pinSubviewEdge(const std::shared_ptr<NSView>& subview, int edge, double inset, bool pinned);
  void applyPins();
  NSRect frame_;
  std::vector<std::shared_ptr<NSView>> subviews_;
  std::weak_ptr<NSView> superview_;
  std::weak_ptr<NSWindow> window_;
  bool wantsLayer_ = false;
  bool translatesMask_ = true;
  std::shared_ptr<CALayer> layer_;
  // Owned by Qt's parent chain, or by this view when it has no parent; guarded, because a parent
  // (a window) may delete it while this view lives on in a field.
  QPointer<QWidget> widget_;
  EdgePins pins_;
  std::shared_ptr<NSLayoutXAxisAnchor> leading_, trailing_;
  std::shared_ptr<NSLayoutYAxisAnchor> top_, bottom_;
};

}  // namespace mw
