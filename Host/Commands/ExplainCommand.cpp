#include "ExplainCommand.hpp"

#include <QApplication>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <variant>

#include "Foundation/IniFile.hpp"
#include "Foundation/NSBundle.hpp"
#include "IdleSettings.hpp"
#include "IdleSourceChooser.hpp"
#include "ScreenSaver/ScreenSaverDefaults.hpp"

namespace mw::host {

namespace {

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

void reportSettings(const std::vector<ScreenSaverSetting>& settings, const ScreenSaverDefaults* defaults) {
  for (const auto& setting : settings) {
    auto value = defaults ? defaults->stringForKey(setting.key) : std::nullopt;
    bool set = value && !value->empty();
    std::printf("%s (%s): %s\n", setting.title.c_str(), setting.key.c_str(), set ? value->c_str() : "none");
  }
}

// Where the module's preferences are and, when they can be read, what the saver's settings hold.
// A file that does not exist yet is not opened: opening would make its folder.
void reportPreferences(const LocatedBundle& located, const std::vector<ScreenSaverSetting>& settings) {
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
    reportSettings(settings, nullptr);
    return;
  }
  bool readable = S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
  // The store reads a file over its largest size as empty; without this the settings below would
  // read "none" with nothing to say why.
  if (readable && static_cast<unsigned long long>(st.st_size) > IniFile::kLargestFile) {
    std::printf("Preferences: %s (exists, but at %.1f MB it is too large to be settings: it is not read, and the "
                "saver goes on with its defaults)\n",
                path.c_str(), static_cast<double>(st.st_size) / (1 << 20));
    reportSettings(settings, nullptr);
    return;
  }
  std::printf("Preferences: %s (%s)\n", path.c_str(), readable ? "exists" : "exists, but cannot be read");
  if (!readable) return;
  auto defaults = ScreenSaverDefaults::defaultsForModuleWithName(*module);
  reportSettings(settings, defaults.get());
}

// What "saverhost --idle" would wait on in this session, and whether it starts with the session.
void reportIdle() {
  std::printf("Idle source for --idle: %s\n", IdleSourceChooser::describe().c_str());
  std::printf("Start when idle: %s, after %d minutes (%s)\n", IdleSettings::autostartEnabled() ? "on" : "off",
              IdleSettings::minutes(), IdleSettings::autostartPath().c_str());
  std::fflush(stdout);
}

// Makes one full-size view, never started, and shows what its set-up logged. A clip that fails to
// load may already have handed the saver's fall-back to the main queue, which then holds the view:
// let it run, so the view is gone (and its players stopped) before the application object is.
int reportViewSetUp(const ScreenSaverViewFactory& factory) {
  std::printf("What the saver logs as it sets up its view:\n");
  std::fflush(stdout);
  StandardErrorCapture capture;
  auto view = factory.initWithFrame(NSMakeRect(0, 0, 1920, 1080), false);
  bool madeView = view != nullptr;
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

}  // namespace

// The saver decides its clip in its own set-up, which every view runs when it is made, and it logs
// each step of that decision; it starts playing only when the host starts the view. So the truest
// answer is the saver's own: its settings as it names them, and the log of a view's set-up. The
// clip lookups themselves stay private to the saver. Nothing is shown either: the offscreen
// platform keeps the view's window off every display, and none is needed.
int ExplainCommand::run(const LocatedBundle& located, char* programName) {
  std::printf("Saver: %s (%s)\n", located.name.c_str(), located.path.c_str());
  std::fflush(stdout);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  static char fallbackName[] = "saverhost";
  char* qtArgv[] = {programName ? programName : fallbackName, nullptr};
  QApplication app(qtArgc, qtArgv);
  // libmpv refuses to start under any other numeric locale, and QApplication resets it.
  std::setlocale(LC_NUMERIC, "C");

  auto loaded = BundleLoader::load(located);
  const auto* bundle = std::get_if<LoadedBundle>(&loaded);
  reportPreferences(located, bundle ? bundle->factory->explainedSettings : std::vector<ScreenSaverSetting>{});
  reportIdle();
  if (auto* error = std::get_if<HostError>(&loaded)) {
    std::fprintf(stderr, "saverhost: %s\n", error->message.c_str());
    return error->status;
  }
  return reportViewSetUp(*bundle->factory);
}

}  // namespace mw::host
