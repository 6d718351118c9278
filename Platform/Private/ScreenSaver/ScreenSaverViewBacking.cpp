/*
 * Supplies the window and root layer for new views through one replaceable, process-wide backing,
 * with a built-in one answering while none is set.
 */
#include "ScreenSaver/ScreenSaverViewBacking.hpp"

#include <QGuiApplication>

#include "ScreenSaver/RendererChoice.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"

namespace mw {

namespace {
// Created on first call, so use() works even during static initialisation of other files.
std::shared_ptr<ScreenSaverViewBacking>& inUse() {
  static std::shared_ptr<ScreenSaverViewBacking> backing;
  return backing;
}
}  // namespace

std::unique_ptr<ScreenSaverViewWindow> ScreenSaverViewBacking::makeWindow() {
  if (!qGuiApp) return nullptr;  // no window can be made without the GUI application object
  return std::make_unique<ScreenSaverViewWindow>(RendererChoice::chosen());
}

std::shared_ptr<CALayer> ScreenSaverViewBacking::makeLayer() { return CALayer::layer(); }

ScreenSaverViewBacking& ScreenSaverViewBacking::current() {
  static ScreenSaverViewBacking platforms;
  auto& backing = inUse();
  return backing ? *backing : platforms;
}

// The previous backing loses this owner: a reference to it from current() stays valid only while
// someone else holds it.
void ScreenSaverViewBacking::use(std::shared_ptr<ScreenSaverViewBacking> backing) { inUse() = std::move(backing); }

}  // namespace mw
