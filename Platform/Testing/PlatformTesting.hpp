// The switches that tests and benchmarks flip to reach paths the real machine cannot be made to
// take on demand: a renderer other than the one this machine gets, a base initialiser or a layer
// that fails, the pixels the software renderer put on screen, a file system that fails, a class
// from another bundle, the open panel's dialog, a looping timeline that ends soon. Main thread.
// This is a library of its own (PlatformTesting), linked into the tests and the benchmarks only;
// it turns each switch through a seam the platform offers any program (ScreenSaverViewBacking,
// ScreenSaverViewWindow::softwareFrameDrawn, NSFileManager::setDefaultManager,
// NSClassRegistry::setBundlePath, LoopingTimelinePlan), and each switch stays off (or on the
// machine's choice) unless set. It sits above the ScreenSaver framework and may include any
// layer of the platform.
#pragma once
#include <QImage>
#include <memory>
#include <optional>
#include <string>

#include "ScreenSaver/RendererChoice.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"

class QFileDialog;

namespace mw {

class NSFileManager;

// A view's window that keeps a copy of each picture its software renderer puts on screen, made
// opaque as the screen shows it, while asked to (a copy per frame, so off unless asked). Views
// made after any of the view switches below was turned get one.
class PictureKeepingWindow : public ScreenSaverViewWindow {
 public:
  using ScreenSaverViewWindow::ScreenSaverViewWindow;
  void setKeepsPictures(bool keeps) { keeps_ = keeps; }
  const QImage& lastPicture() const { return last_; }

 protected:
  void softwareFrameDrawn(const QImage& image) override;

 private:
  bool keeps_ = false;
  QImage last_;
};

class PlatformTesting {
 public:
  // Views made from now on paint with this renderer (nullopt: the one the process chose).
  static void forceRenderer(std::optional<ViewRenderer> renderer);
  // The next screen saver view base initialiser answers false.
  static void failNextViewInit();
  // While set, setWantsLayer gives a screen saver view no layer, so that layer() stays empty.
  static void refuseLayers(bool refuse);
  // The window (a PictureKeepingWindow: made by a view after a view switch, or by the test) keeps
  // a copy of each picture it put on screen, readable from the presented-frame handler.
  static void keepLastPaintedImage(ScreenSaverViewWindow& window, bool keeps);
  static const QImage& lastPaintedImage(const ScreenSaverViewWindow& window);
  // NSFileManager::defaultManager() answers this manager until called again with nullptr.
  static void replaceDefaultFileManager(std::shared_ptr<NSFileManager> manager);
  // A registered class's bundle becomes this one, for tests and benchmarks that link a plug-in's
  // code directly instead of loading it from its bundle. A name not registered is left alone.
  static void setClassBundlePath(const std::string& className, const std::string& bundlePath);
  // The open panel's dialog while its runModal runs, else nullptr.
  static QFileDialog* runningOpenPanelDialog();
  // Looping timelines built from now on hold this many passes of their clip (nullopt: a day's).
  static void forceTimelinePasses(std::optional<int> passes);
  // Clips loaded from now on decode on this many threads (0: as their load says).
  static void forceDecoderThreads(int threads);
  // While held, every player's core checks the clip it loads and decodes its first picture, then
  // waits before handing the clip to mpv, so that the player has no frame of its own yet.
  static void holdPlayerLoads(bool hold);
};

}  // namespace mw
