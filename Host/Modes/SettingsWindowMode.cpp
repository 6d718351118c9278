/*
 * Builds the settings window: a live preview of the saver, an options button and the idle start
 * controls. The view is made first, then embedded in the widget layout, and it starts only once
 * the window is shown. Closing the window stops the host, while the button opens the saver's own
 * configure sheet on it. On Wayland a helper watches the parent's expose events and maps the
 * preview again if it stayed hidden.
 */
#include "SettingsWindowMode.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "AppKit/NSWindow.hpp"
#include "IdleStartControls.hpp"
#include "StopController.hpp"

namespace mw::host {

namespace {
constexpr int kExposeAttempts = 3;
}  // namespace

ChildExposer::ChildExposer(QWidget* parent, QWindow* child)
    : parentWidget_(parent), parent_(parent->windowHandle()), child_(child) {
  parent_->installEventFilter(this);
}

bool ChildExposer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent_ && event->type() == QEvent::Expose && attempts_ < kExposeAttempts) {
    // After the parent has handled its expose.
    QTimer::singleShot(0, this, [this] {
      // State is checked when the timer fires, not when the event came: the child may have been
      // exposed, hidden or destroyed in between.
      if (!child_ || child_->isExposed() || !parent_->isExposed() || !child_->isVisible()) return;
      // Only a real hide and show counts, so exposes that find the child in order use up no
      // attempt. The limit keeps a child that never gets exposed from being mapped again without
      // end.
      ++attempts_;
      child_->hide();
      child_->show();
      if (parentWidget_) parentWidget_->update();
    });
  }
  // The event is only observed; the parent still handles it.
  return false;
}

SettingsWindowMode::~SettingsWindowMode() {
  // The exposer and the close watcher were built on settings_, so both go before it.
  previewExposer_.reset();
  closeWatcher_.reset();
  releaseViews();
  settingsWindow_.reset();
  settings_.reset();
}

std::optional<HostError> SettingsWindowMode::start(const ModeContext& context) {
  auto* driver = addView(context, NSMakeRect(0, 0, kPreviewWidth, kPreviewHeight), true);
  if (!driver) return HostError{EX_SOFTWARE, "the saver made no preview view"};

  settings_ = std::make_unique<QWidget>();
  settings_->setWindowTitle(QString::fromStdString(context.saverName));
  auto* layout = new QVBoxLayout(settings_.get());
  QWidget* preview = nullptr;
  QWindow* previewWindow = driver->view().viewWindow();
  if (QWindow* window = previewWindow) {
    // The container takes ownership of the window, which is why the destructor releases the views
    // before settings_.
    preview = QWidget::createWindowContainer(window, settings_.get());
  } else {
    preview = driver->view().nativeWidget();
  }
  preview->setFixedSize(kPreviewWidth, kPreviewHeight);
  layout->addWidget(preview);
  auto* options = new QPushButton(QStringLiteral("Options\u2026"), settings_.get());
  options->setObjectName(QStringLiteral("optionsButton"));
  layout->addWidget(options, 0, Qt::AlignRight);
  layout->addWidget(new IdleStartControls(QCoreApplication::applicationFilePath().toStdString(), settings_.get()));
  QObject::connect(options, &QPushButton::clicked, settings_.get(), [this] { showOptions(); });
  settingsWindow_ = NSWindow::windowWithWidget(settings_.get());

  StopController* stop = context.stopController;
  closeWatcher_ = std::make_unique<WindowCloseWatcher>(settings_.get(), [stop] { stop->stop(); });
  settings_->show();
  // Created after show(), when the native window exists; a preview that is a plain widget has no
  // child window to expose.
  if (previewWindow && settings_->windowHandle() && QGuiApplication::platformName().startsWith("wayland"))
    previewExposer_ = std::make_unique<ChildExposer>(settings_.get(), previewWindow);
  startViews();
  announce("the settings window with a " + std::to_string(kPreviewWidth) + "x" + std::to_string(kPreviewHeight) +
           " preview");
  // Runs from the event loop after start has returned, and is dropped if settings_ is destroyed
  // first.
  if (openOptionsAtStart_) QTimer::singleShot(0, settings_.get(), [this] { showOptions(); });
  return std::nullopt;
}

void SettingsWindowMode::showOptions() {
  if (drivers().empty() || !settingsWindow_) return;
  ScreenSaverView& view = drivers().front()->view();
  // A saver without a sheet, or one that returns null for it, leaves the button without effect.
  if (!view.hasConfigureSheet()) return;
  auto sheet = view.configureSheet();
  if (!sheet) return;
  // Asked again while it shows: the same sheet is already up.
  if (sheet->sheetParent() == settingsWindow_) return;
  settingsWindow_->beginSheet(sheet);
}

}  // namespace mw::host
