/*
 * Puts a borderless saver window on every screen present at the start, then runs the views and
 * waits for user input, which goes to the context's StopController. The windows are placed and
 * shown before the views start, and the keyboard grab is retried from a timer because it depends
 * on the first window being exposed.
 */
#include "FullScreenMode.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "StopController.hpp"

namespace mw::host {

namespace {
constexpr int kGrabRetryMilliseconds = 100;
constexpr int kGrabAttempts = 50;
}  // namespace

// The timer's handler reaches into the first driver's window, so it stops before the views are
// released.
FullScreenMode::~FullScreenMode() {
  grabTimer_.stop();
  inputWatcher_.reset();
  releaseViews();
}

std::optional<HostError> FullScreenMode::start(const ModeContext& context) {
  const auto screens = QGuiApplication::screens();
  if (screens.isEmpty()) return HostError{EX_UNAVAILABLE, "the display has no screen"};
  for (QScreen* screen : screens) {
    QRect geometry = screen->geometry();
    auto* driver = addView(context, NSMakeRect(0, 0, geometry.width(), geometry.height()), false);
    if (!driver) return HostError{EX_SOFTWARE, "the saver made no view for screen \"" + screen->name().toStdString() + "\""};
    QWindow* window = driver->window();
    window->setTitle(QString::fromStdString(context.saverName));
    window->setScreen(screen);
    window->setFlags(window->flags() | Qt::FramelessWindowHint);
    window->setGeometry(geometry);
    window->setCursor(Qt::BlankCursor);
    window->showFullScreen();
  }
  StopController* stop = context.stopController;
  inputWatcher_ = std::make_unique<UserInputWatcher>([stop] { stop->stop(); });
  startViews();
  // A window can be grabbed only once it is on screen; until then, try again a little later.
  QObject::connect(&grabTimer_, &QTimer::timeout, [this] { grabKeyboard(); });
  grabTimer_.start(kGrabRetryMilliseconds);
  announce(std::to_string(screens.size()) + " full-screen view(s)");
  return std::nullopt;
}

void FullScreenMode::grabKeyboard() {
  QWindow* window = drivers().empty() ? nullptr : drivers().front()->window();
  // The tests run left to right, so no grab is tried on an unexposed window; at 100 ms a try, 50
  // failures end it after about five seconds.
  bool grabbed = window && window->isExposed() && window->setKeyboardGrabEnabled(true);
  if (grabbed || ++grabAttempts_ >= kGrabAttempts) grabTimer_.stop();
}

}  // namespace mw::host
