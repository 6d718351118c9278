// The base class of a screen saver's views. Main thread. A view paints its layer tree into a
// QWindow of its own (viewWindow, made by the base initialiser), which the host shows, embeds in a
// widget (createNativeWidget wraps it in a window container, which then owns it), or parents to a
// foreign X window. The window paints with OpenGL where the GL is a hardware one and with mpv's
// software renderer otherwise; without a GPU device node it does not even make a GL context to
// ask (MIRAWALL_RENDERER=gl|software forces either). It paints only when a
// layer asks or the window system needs it. The view's frame sizes the window, and a resize of
// the window from outside resizes the view and, through the autoresizing masks, its layers.
// The host drives it: startAnimation, animateOneFrame at the animation interval, stopAnimation.
// Views are made only by makeScreenSaverView, whose deleter hands the destruction to the main
// thread when the last reference drops elsewhere. Unlike the platform, the two initialisers are
// two-phase: a subclass constructs, then calls the base initialiser, which answers false where the
// platform would yield nil (also when there is no QGuiApplication to make the window with). The
// window and the layer come from the process's ScreenSaverViewBacking.
#pragma once
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSView.hpp"
#include "Foundation/Dispatch.hpp"
#include "Foundation/NSClassRegistry.hpp"
#include "Foundation/NSCoder.hpp"
#include "Foundation/PlatformExport.hpp"
#include "ScreenSaver/ScreenSaverSetting.hpp"

class QWindow;

namespace mw {

class NSWindow;

class MW_PLATFORM_EXPORT ScreenSaverView : public NSView {
 public:
  ScreenSaverView();
  ~ScreenSaverView() override;

  virtual void startAnimation();
  virtual void stopAnimation();
  virtual void animateOneFrame();
  virtual bool hasConfigureSheet();
  virtual std::shared_ptr<NSWindow> configureSheet();

  bool isPreview() const { return preview_; }
  bool isAnimating() const { return animating_; }
  void setAnimationTimeInterval(double seconds) { interval_ = seconds; }
  double animationTimeInterval() const { return interval_; }

  void setWantsLayer(bool wants) override;
  // The window that paints the layer tree; made by the base initialiser.
  QWindow* viewWindow() const;

  // Called on the main thread for every new video frame that reaches the screen (after the
  // window's flush or buffer swap; never for a repaint of the same frame), with the frame's
  // position in its clip in seconds. The host's frame log listens here.
  void setPresentedFrameHandler(std::function<void(double clipPosition)> handler);

  // Archive keys that initWithCoder reads.
  static constexpr const char* kFrameX = "frame.x";
  static constexpr const char* kFrameY = "frame.y";
  static constexpr const char* kFrameWidth = "frame.width";
  static constexpr const char* kFrameHeight = "frame.height";
  static constexpr const char* kIsPreview = "isPreview";

 protected:
  // Base initialisers; false means the view is not usable and must be dropped.
  bool initWithFrame(NSRect frame, bool isPreview);
  bool initWithCoder(const NSCoder& coder);
  std::shared_ptr<CALayer> makeBackingLayer() override;
  QWidget* createNativeWidget() override;
  void frameSizeChanged() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool preview_ = false;
  bool animating_ = false;
  double interval_ = 1.0 / 30;
};

namespace detail {
MW_PLATFORM_EXPORT bool hasApplicationObject();
template <typename T>
void deleteOnMainThread(T* p) {
  if (DispatchQueue::isMainThread() || !hasApplicationObject()) {
    delete p;
  } else {
    DispatchQueue::main().async([p] { delete p; });
  }
}
}  // namespace detail

template <typename T, typename... Args>
std::shared_ptr<T> makeScreenSaverView(Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), &detail::deleteOnMainThread<T>);
}

// What the registry keeps for a screen saver view class.
struct MW_PLATFORM_EXPORT ScreenSaverViewFactory {
  std::function<std::shared_ptr<ScreenSaverView>(NSRect frame, bool isPreview)> initWithFrame;
  std::function<std::shared_ptr<ScreenSaverView>(const NSCoder& coder)> initWithCoder;
  std::vector<ScreenSaverSetting> explainedSettings;  // see ScreenSaverSetting.hpp
};

namespace detail {
template <typename T>
std::vector<ScreenSaverSetting> explainedSettingsOf() {
  if constexpr (requires { T::explainedSettings(); })
    return T::explainedSettings();
  else
    return {};
}
}  // namespace detail

// The factory of a registered screen saver view class, or nullptr.
MW_PLATFORM_EXPORT const ScreenSaverViewFactory* screenSaverViewFactoryNamed(const std::string& className);

}  // namespace mw

// Registers a view class under its plain name when the module loads. The class provides
// static initWithFrame(NSRect, bool) and initWithCoder(const NSCoder&), and may provide
// static explainedSettings().
#define MW_REGISTER_SCREENSAVER_VIEW(ClassName)                                                  \
  namespace {                                                                                   \
  const bool ClassName##Registered = [] {                                                       \
    ::mw::NSClassRegistry::registerClass(                                                       \
        #ClassName, reinterpret_cast<const void*>(&ClassName##Registered),                      \
        ::mw::ScreenSaverViewFactory{                                                           \
            [](::mw::NSRect f, bool p) -> std::shared_ptr<::mw::ScreenSaverView> {              \
              return ClassName::initWithFrame(f, p);                                            \
            },                                                                                  \
            [](const ::mw::NSCoder& c) -> std::shared_ptr<::mw::ScreenSaverView> {              \
              return ClassName::initWithCoder(c);                                               \
            },                                                                                  \
            ::mw::detail::explainedSettingsOf<ClassName>()});                                   \
    return true;                                                                                \
  }();                                                                                          \
  }
