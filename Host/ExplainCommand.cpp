#include "ExplainCommand.hpp"

#include <QApplication>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <variant>

#include "Foundation/NSBundle.hpp"
#include "Idle/IdleSettings.hpp"
#include "Idle/IdleSourceChooser.hpp"
#include "ScreenSaver/ScreenSaverDefaults.hpp"

namespace mw::host {

namespace {

constexpr const char* kCustomClipPathKey = "CustomClipPath";

// Standard error, sent into a temporary file while it lives, so that the lines written meanwhile
// (NSLog writes straight to descriptor 2) can be shown on standard output afterwards.
class StandardErrorCapture {
 public:
  StandardErrorCapture() {
    file_ = std::tmpfile();
    if (!file_) return;
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ < 0 || ::dup2(::fileno(file_), STDERR_FILENO) < 0) restore();
  }
  ~StandardErrorCapture() {
    restore();
    if (file_) std::fclose(file_);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // Ends the capture and copies what was written to `out`.
  void finishInto(std::FILE* out) {
    restore();
    if (!file_) return;
    std::rewind(file_);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) std::fwrite(buffer, 1, n, out);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

void reportPreferences(const LocatedBundle& located) {
  auto bundle = NSBundle::bundleWithPath(located.path);
  auto module = bundle ? bundle->bundleIdentifier() : std::nullopt;
  if (!module || module->empty()) {
    std::printf("Preferences: the bundle names no Identifier in Contents/Info.ini, so it has no preferences\n");
    return;
  }
  std::string path = ScreenSaverDefaults::pathForModule(*module);
  if (path.empty()) {
    std::printf("Preferences: none can be kept (no XDG_CONFIG_HOME, HOME or home folder names a configuration folder)\n");
    return;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::printf("Preferences: %s (does not exist yet)\n", path.c_str());
    std::printf("Picked clip (%s): none\n", kCustomClipPathKey);
    return;
  }
  bool readable = S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
  std::printf("Preferences: %s (%s)\n", path.c_str(), readable ? "exists" : "exists, but cannot be read");
  if (!readable) return;
  auto defaults = ScreenSaverDefaults::defaultsForModuleWithName(*module);
  auto picked = defaults ? defaults->stringForKey(kCustomClipPathKey) : std::nullopt;
  if (picked && !picked->empty())
    std::printf("Picked clip (%s): %s\n", kCustomClipPathKey, picked->c_str());
  else
    std::printf("Picked clip (%s): none\n", kCustomClipPathKey);
}

}  // namespace

int ExplainCommand::run(const LocatedBundle& located, char* programName) {
  std::printf("Saver: %s (%s)\n", located.name.c_str(), located.path.c_str());
  reportPreferences(located);
  std::fflush(stdout);

  // The saver decides its clip in its own set-up, which every view runs when it is made, and it
  // logs each step of that decision; it starts playing only when the host starts the view. So the
  // truest answer is the saver's own: make one full-size view, never start it, and show what its
  // set-up logged. The clip lookups themselves stay private to the saver. Nothing is shown either:
  // the offscreen platform keeps the view's window off every display, and none is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  static char fallbackName[] = "saverhost";
  char* qtArgv[] = {programName ? programName : fallbackName, nullptr};
  QApplication app(qtArgc, qtArgv);
  // libmpv refuses to start under any other numeric locale, and QApplication resets it.
  std::setlocale(LC_NUMERIC, "C");

  // What "saverhost --idle" would wait on in this session, and whether it starts with the session.
  std::printf("Idle source for --idle: %s\n", IdleSourceChooser::describe().c_str());
  std::printf("Start when idle: %s, after %d minutes (%s)\n", IdleSettings::autostartEnabled() ? "on" : "off",
              IdleSettings::minutes(), IdleSettings::autostartPath().c_str());
  std::fflush(stdout);

  auto loaded = BundleLoader::load(located);
  if (auto* error = std::get_if<HostError>(&loaded)) {
    std::fprintf(stderr, "saverhost: %s\n", error->message.c_str());
    return error->status;
  }
  const auto* factory = std::get<LoadedBundle>(loaded).factory;

  std::printf("What the saver logs as it sets up its view:\n");
  std::fflush(stdout);
  StandardErrorCapture capture;
  auto view = factory->initWithFrame(NSMakeRect(0, 0, 1920, 1080), false);
  bool madeView = view != nullptr;
  // A clip that fails to load may already have handed the saver's fall-back to the main queue,
  // which then holds the view: let it run, so the view is gone (and its players stopped) before
  // the application object is.
  std::weak_ptr<ScreenSaverView> watched = view;
  view.reset();
  for (int round = 0; round < 200 && !watched.expired(); ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  capture.finishInto(stdout);
  std::fflush(stdout);
  if (!madeView) {
    std::fprintf(stderr, "saverhost: the saver made no view\n");
    return EX_SOFTWARE;
  }
  return EX_OK;
}

}  // namespace mw::host
