// The switches that tests flip to reach paths the real machine cannot be made to take on demand:
// a renderer other than the one this machine gets, a base initialiser or a layer that fails, the
// pixels the software renderer put on screen, a file system that fails, a class from another
// bundle, the open panel's dialog. Main thread. Only tests and benchmarks include this header; the
// product never calls it, and each switch stays off (or on the machine's choice) unless set.
// It sits above the ScreenSaver framework and may include any layer of the platform.
#pragma once
#include <QImage>
#include <memory>
#include <optional>
#include <string>

#include "ScreenSaver/RendererChoice.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "Foundation/PlatformExport.hpp"

class QFileDialog;

namespace mw {

class NSFileManager;

class MW_PLATFORM_EXPORT PlatformTesting {
 public:
  // Views made from now on paint with this renderer (nullopt: the one the process chose).
  static void forceRenderer(std::optional<ViewRenderer> renderer);
  // The next screen saver view base initialiser answers false.
  static void failNextViewInit();
  // While set, setWantsLayer gives a view no layer, so that layer() stays empty.
  static void refuseLayers(bool refuse);
  // The window's software renderer keeps a copy of each picture it put on screen, readable from
  // the presented-frame handler (a copy per frame, so off unless asked).
  static void keepLastPaintedImage(ScreenSaverViewWindow& window, bool keeps);
  static const QImage& lastPaintedImage(const ScreenSaverViewWindow& window);
  // NSFileManager::defaultManager() answers this manager until called again with nullptr.
  static void replaceDefaultFileManager(std::shared_ptr<NSFileManager> manager);
  // A registered class's bundle becomes this one, for tests and benchmarks that link a plug-in's
  // code directly instead of loading it from its bundle. A name not registered is left alone.
  static void setClassBundlePath(const std::string& className, const std::string& bundlePath);
  // The open panel's dialog while its runModal runs, else nullptr.
  static QFileDialog* runningOpenPanelDialog();
  // While held, every player's core checks the clip it loads and decodes its first picture, then
  // waits before handing the clip to mpv, so that the player has no frame of its own yet.
  static void holdPlayerLoads(bool hold);
};

}  // namespace mw
