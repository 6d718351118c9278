#include "FullScreenMode.hpp"

#include <QGuiApplication>
#include <QCursor>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstdio>

#include "StopController.hpp"

namespace mw::host {

namespace {
constexpr int kGrabRetryMilliseconds = 100;
constexpr int kGrabAttempts = 50;

// Workaround(Qt 6.4): on Wayland Qt sets a window's cursor again when the pointer enters it, but drops a shape
// that the window or the seat already has as no change: a blank cursor set before the window was
// shown is never sent, and the compositor's arrow stays. A cursor image is never taken as
// unchanged, so a transparent one goes out with every enter, as the pointer arrives.
QCursor hiddenCursor() {
  if (!QGuiApplication::platformName().startsWith("wayland")) return QCursor(Qt::BlankCursor);
  QPixmap transparent(16, 16);
  transparent.fill(Qt::transparent);
  return QCursor(transparent, 0, 0);
}
}  // namespace

FullScreenMode::~FullScreenMode() {
  for (auto& connection : screenConnections_) QObject::disconnect(connection);
  grabTimer_.stop();
  inputWatcher_.reset();
  // The inhibitors go while their windows' surfaces still exist.
  shortcutsInhibitor_.reset();
  covered_.clear();
  releaseViews();
}

std::optional<HostError> FullScreenMode::start(const ModeContext& context) {
  context_ = context;
  const auto screens = QGuiApplication::screens();
  if (screens.isEmpty()) return HostError{EX_UNAVAILABLE, "the display has no screen"};
  shortcutsInhibitor_ = WaylandShortcutsInhibitor::create();
  for (QScreen* screen : screens)
    if (auto error = cover(screen)) return error;
  StopController* stop = context.stopController;
  inputWatcher_ = std::make_unique<UserInputWatcher>([this, stop] {
    stopped_ = true;
    stop->stop();
  });
  auto* app = qGuiApp;
  screenConnections_.push_back(QObject::connect(app, &QGuiApplication::screenAdded, [this](QScreen* s) { screenAdded(s); }));
  screenConnections_.push_back(
      QObject::connect(app, &QGuiApplication::screenRemoved, [this](QScreen* s) { screenRemoved(s); }));
  if (QGuiApplication::platformName().startsWith("wayland"))
    screenConnections_.push_back(
        QObject::connect(app, &QGuiApplication::focusWindowChanged, [this](QWindow* w) { focusChanged(w); }));
  startViews();
  // A window can be grabbed only once it is on screen; until then, try again a little later.
  QObject::connect(&grabTimer_, &QTimer::timeout, [this] { grabKeyboard(); });
  startGrabbing();
  announce(std::to_string(screens.size()) + " full-screen view(s)");
  return std::nullopt;
}

std::optional<HostError> FullScreenMode::cover(QScreen* screen) {
  QRect geometry = screen->geometry();
  auto* driver = addView(context_, NSMakeRect(0, 0, geometry.width(), geometry.height()), false);
  if (!driver) return HostError{EX_SOFTWARE, "the saver made no view for screen \"" + screen->name().toStdString() + "\""};
  QWindow* window = driver->window();
  window->setTitle(QString::fromStdString(context_.saverName));
  window->setScreen(screen);
  window->setFlags(window->flags() | Qt::FramelessWindowHint);
  window->setGeometry(geometry);
  window->setCursor(hiddenCursor());
  window->showFullScreen();
  if (shortcutsInhibitor_) shortcutsInhibitor_->inhibit(window);
  covered_.push_back({screen, driver});
  return std::nullopt;
}

void FullScreenMode::screenAdded(QScreen* screen) {
  if (stopped_) return;
  if (auto error = cover(screen)) {
    std::fprintf(stderr, "saverhost: %s\n", error->message.c_str());
    return;
  }
  covered_.back().driver->start();
  std::fprintf(stderr, "saverhost: covering the new screen \"%s\"\n", screen->name().toLocal8Bit().constData());
  startGrabbing();
}

void FullScreenMode::screenRemoved(QScreen* screen) {
  for (auto it = covered_.begin(); it != covered_.end(); ++it) {
    if (it->screen != screen) continue;
    ViewDriver* driver = it->driver;
    covered_.erase(it);
    if (shortcutsInhibitor_) shortcutsInhibitor_->release(driver->window());
    // The keyboard may go with that window, and come to another view only when the compositor
    // says so: that is no user taking it away.
    hadKeyboard_ = false;
    std::fprintf(stderr, "saverhost: the screen \"%s\" went away with its view\n", screen->name().toLocal8Bit().constData());
    removeView(driver);
    // The grab may have gone with that window.
    startGrabbing();
    return;
  }
}

void FullScreenMode::focusChanged(QWindow* focused) {
  if (focused) {
    hadKeyboard_ = true;
    return;
  }
  if (!hadKeyboard_ || stopped_) return;
  // The keyboard going from one view's window to another's leaves none focused for a moment: only
  // when no window of ours has it once the events at hand are handled has it left the saver.
  // The grab timer, a member, is the context: the check goes with the mode.
  QTimer::singleShot(0, &grabTimer_, [this] {
    if (stopped_ || QGuiApplication::focusWindow()) return;
    std::fprintf(stderr, "saverhost: the keyboard left the saver: stopping\n");
    stopped_ = true;
    context_.stopController->stop();
  });
}

void FullScreenMode::startGrabbing() {
  grabAttempts_ = 0;
  grabTimer_.start(kGrabRetryMilliseconds);
}

void FullScreenMode::grabKeyboard() {
  QWindow* window = drivers().empty() ? nullptr : drivers().front()->window();
  bool grabbed = window && window->isExposed() && window->setKeyboardGrabEnabled(true);
  if (grabbed || ++grabAttempts_ >= kGrabAttempts) grabTimer_.stop();
}

}  // namespace mw::host
