#include "MirawallSaverView.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSButton.hpp"
#include "AppKit/NSFont.hpp"
#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/NSOpenPanel.hpp"
#include "AppKit/NSStackView.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Dispatch.hpp"
#include "Foundation/NSBundle.hpp"
#include "Foundation/NSDistributedNotificationCenter.hpp"
#include "Foundation/NSFileManager.hpp"
#include "Foundation/NSLog.hpp"
#include "Foundation/NSOperationQueue.hpp"
#include "ScreenSaver/ScreenSaverNotifications.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace mw {

MW_REGISTER_SCREENSAVER_VIEW(MirawallSaverView)

namespace {
const char* const kWallpaperSummary = "Now playing: your current Mirawall wallpaper.";
// Where the store opened and then failed to write, the sheet must not read as if the change was
// kept: the next start would show otherwise. The store's log line says why.
const char* const kNotSaved = " could not be saved: the settings could not be written.";

// The shared folder may be writable by every local user, any of whom could put there a link to a
// file of the user's that the user never meant to show. A link there is followed only where the
// user (or the system) made it and owns what it names; what else is there plays as the companion
// application published it. Answers why the path is passed over, or "" when it is not.
std::string sharedLinkRefusal(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return "";
  const uid_t user = getuid();
  auto trusted = [user](uid_t owner) { return owner == user || owner == 0; };
  if (!trusted(link.st_uid)) return "the link belongs to another user";
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0 && !trusted(target.st_uid)) return "the file it names belongs to another user";
  return "";
}
}  // namespace

// MARK: - Host integration

MirawallSaverView::MirawallSaverView() : playerLayer(AVPlayerLayer::init()), player(AVQueuePlayer::init()) {}

// C++ would release the fields in reverse order; the player objects go first, as declared.
MirawallSaverView::~MirawallSaverView() {
  // These resets run before the automatic member destruction, which goes in reverse order. A new
  // field that holds a player object needs its place in this list too.
  playerLayer.reset();
  player.reset();
  looper.reset();
  statusObserver.reset();
  configWindow.reset();
  pickedPathLabel.reset();
}

std::shared_ptr<MirawallSaverView> MirawallSaverView::initWithFrame(NSRect frame, bool isPreview) {
  // The view needs its shared owner before commonInit runs, because loading a clip calls
  // shared_from_this, which throws on an object without one.
  auto view = makeScreenSaverView<MirawallSaverView>();
  // The qualified name picks the base initialiser; unqualified, it would find this class's static
  // factory. If the base refuses, the view is dropped here before any clip is looked up.
  if (!view->ScreenSaverView::initWithFrame(frame, isPreview)) return nullptr;
  view->commonInit();
  return view;
}

std::shared_ptr<MirawallSaverView> MirawallSaverView::initWithCoder(const NSCoder& coder) {
  auto view = makeScreenSaverView<MirawallSaverView>();
  if (!view->ScreenSaverView::initWithCoder(coder)) return nullptr;
  view->commonInit();
  return view;
}

void MirawallSaverView::commonInit() {
  // Thirty ticks a second, though animateOneFrame is empty, so the interval does not set the
  // video's frame rate.
  setAnimationTimeInterval(1.0 / 30.0);
  // This comes before the first use of layer(). If no layer is given, both root checks below are
  // skipped, and the player is still set up and loaded.
  setWantsLayer(true);
  if (auto root = layer()) root->setBackgroundColor(NSColor::blackColor().CGColorValue());

  player->setMuted(true);
  // The clips are local files, so playback need not wait to build up a buffer.
  player->setAutomaticallyWaitsToMinimizeStalling(false);
  // A running saver must not keep the display awake, so the video may not block display sleep.
  player->setPreventsDisplaySleepDuringVideoPlayback(false);

  playerLayer->setPlayer(player);
  playerLayer->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
  playerLayer->setFrame(bounds());
  playerLayer->setAutoresizingMask(kCALayerWidthSizable | kCALayerHeightSizable);
  if (auto root = layer()) root->addSublayer(playerLayer);

  // This only queues the clip; playback begins with startAnimation.
  loadVideo();
}

void MirawallSaverView::startAnimation() {
  ScreenSaverView::startAnimation();
  // The bounds may have changed since commonInit set this frame.
  playerLayer->setFrame(bounds());
  player->play();
  registerStopObserverIfNeeded();
}

void MirawallSaverView::stopAnimation() {
  ScreenSaverView::stopAnimation();
  // Pausing keeps the queue and position, so the next startAnimation goes on from the same point.
  player->pause();
}

// The video layer draws by itself.
void MirawallSaverView::animateOneFrame() {}

bool MirawallSaverView::hasConfigureSheet() {
  NSLog("Mirawall screensaver: hasConfigureSheet asked");
  return true;
}

void MirawallSaverView::registerStopObserverIfNeeded() {
  // Only a large, non-preview view may end the process when the saver stops. At 1920 by 1080 a
  // view registers; at 640 by 400 it passes the width check but not the height check.
  if (isPreview()) return;
  if (didRegisterStopObserver) return;
  // Written as "not at least" so that a NaN size does not qualify.
  if (!(CGRectGetWidth(bounds()) >= 640.0)) return;
  if (!(CGRectGetHeight(bounds()) >= 480.0)) return;
  // Set only after every check has passed, so a view that was too small gets another chance at its
  // next start, while a restarted view does not subscribe twice.
  didRegisterStopObserver = true;
  // The handler holds nothing: the process ends whatever the views are doing. The token is not
  // kept; the subscription lasts as long as the process.
  (void)NSDistributedNotificationCenter::defaultCenter()->addObserverForName(
      kScreenSaverWillStopNotification, std::nullopt, NSOperationQueue::mainQueue(),
      [](const NSNotification&) { std::exit(0); });
}

std::vector<ScreenSaverSetting> MirawallSaverView::explainedSettings() { return {{"Picked clip", kCustomClipPathKey}}; }

// MARK: - Clip resolution

std::shared_ptr<ScreenSaverDefaults> MirawallSaverView::moduleDefaults() {
  return ScreenSaverDefaults::defaultsForModuleWithName(kSaverBundleIdentifier);
}

std::optional<URL> MirawallSaverView::resolvedClipURL() {
  // Each source is asked only if the one before it gave nothing: a readable pick means the
  // published folders are not searched at all.
  if (auto picked = customClipURL()) return picked;
  if (auto published = newestPublishedClip()) return published;
  return bundledSampleURL();
}

std::optional<URL> MirawallSaverView::customClipURL() {
  auto defaults = moduleDefaults();
  if (!defaults) return std::nullopt;
  auto path = defaults->stringForKey(kCustomClipPathKey);
  if (!path || path->empty()) return std::nullopt;
  if (!NSFileManager::defaultManager().isReadableFileAtPath(*path)) {
    // The stored path stays in place, so a pick on a drive that comes back is used again at the
    // next load.
    NSLog("Mirawall screensaver: picked clip is gone or unreadable (%@) \u2014 falling back", *path);
    return std::nullopt;
  }
  NSLog("Mirawall screensaver: playing the clip you picked at %@", *path);
  return URL::fileURLWithPath(*path);
}

std::string& MirawallSaverView::sharedClipFolder() {
  // Returned by reference, so assigning to the result changes the folder for the whole process.
  static std::string folder = "/Users/Shared/Mirawall";
  return folder;
}

std::vector<std::string> MirawallSaverView::clipSearchDirs() {
  std::vector<std::string> dirs;
  // The password database alone names the home folder: $HOME may point elsewhere under a
  // screen saver host, and the companion application publishes into the real home.
  const passwd* entry = getpwuid(getuid());
  // An empty home field names no folder; taken as text it would put folders 1 and 2 at "/".
  if (entry && entry->pw_dir && entry->pw_dir[0] != '\0') {
    // Copied at once, since getpwuid returns storage that a later call may overwrite.
    std::string home = entry->pw_dir;
    // The order of these folders matters: it decides between clips with equal dates in
    // newestPublishedClip.
    dirs.push_back(home + "/Movies/Mirawall");
    dirs.push_back(home + "/Library/Containers/" + kCompanionAppIdentifier +
                   "/Data/Library/Application Support/Mirawall/SharedSaver");
  }
  dirs.push_back(sharedClipFolder());
  return dirs;
}

std::optional<URL> MirawallSaverView::newestPublishedClip() {
  static const char* const kExtensions[] = {"mov", "mp4", "m4v"};
  struct Candidate {
    std::string path;
    Date modified;
  };
  NSFileManager& files = NSFileManager::defaultManager();
  // Dates first, then readability in the order in which candidates would win, until one is
  // readable: the newest readable file, the first in search order among equal dates, as a scan
  // that tests every file's readability finds, but with one readability test where that scan
  // makes up to nine. A file that is not there cannot be read and takes no test at all.
  std::vector<Candidate> candidates;
  candidates.reserve(9);
  for (const std::string& dir : clipSearchDirs()) {
    for (const char* ext : kExtensions) {
      std::string path = dir + "/current." + ext;
      if (dir == sharedClipFolder()) {
        if (std::string why = sharedLinkRefusal(path); !why.empty()) {
          NSLog("Mirawall screensaver: passed over %@ in the shared folder: %@", path, why);
          continue;
        }
      }
      int error = 0;
      auto attributes = files.attributesOfItemAtPath(path, &error);
      if (!attributes && (error == ENOENT || error == ENOTDIR)) continue;
      Date modified = attributes && attributes->modificationDate ? *attributes->modificationDate : Date::distantPast();
      candidates.push_back(Candidate{std::move(path), modified});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified.isLaterThan(b.modified); });
  for (const Candidate& c : candidates) {
    if (!files.isReadableFileAtPath(c.path)) continue;
    URL url = URL::fileURLWithPath(c.path);
    NSLog("Mirawall screensaver: playing current wallpaper at %@", url.path());
    return url;
  }
  return std::nullopt;
}

std::optional<URL> MirawallSaverView::bundledSampleURL() {
  static const char* const kExtensions[] = {"mov", "mp4", "m4v"};
  // The view runs inside a host process, so the bundle is looked up through the class rather than
  // taken from the process. The text must match the class name.
  auto bundle = NSBundle::bundleForClassNamed("MirawallSaverView");
  if (!bundle) return std::nullopt;
  for (const char* ext : kExtensions) {
    // The first match wins, so sample.mov is preferred to sample.mp4.
    if (auto url = bundle->URLForResource("sample", ext)) {
      NSLog("Mirawall screensaver: no wallpaper clip found \u2014 using the bundled sample");
      return url;
    }
  }
  return std::nullopt;
}

// MARK: - Playback

void MirawallSaverView::loadVideo() {
  auto url = resolvedClipURL();
  // With no clip the queue stays as it is, empty on first load, and the view shows its black
  // background.
  if (!url) {
    NSLog("Mirawall screensaver: no clip available");
    return;
  }
  play(*url);
}

void MirawallSaverView::play(const URL& url) {
  auto item = AVPlayerItem::initWithURL(url);
  // Zero leaves the amount of buffering to the player.
  item->setPreferredForwardBufferDuration(0);

  // The handler may run on the player's event thread: it reads only the item, and hands the
  // fall-back to the main queue. It holds the view weakly so the observation never keeps it alive.
  std::weak_ptr<MirawallSaverView> weakSelf =
      std::static_pointer_cast<MirawallSaverView>(shared_from_this());
  // Observation starts before the item goes to the player below, so an early failure is not
  // missed.
  auto token = item->observeStatus(NSKeyValueObservingOptionNew, [weakSelf](AVPlayerItem& observed, const auto&) {
    auto self = weakSelf.lock();
    if (!self) return;
    if (observed.status() != AVPlayerItemStatus::Failed) return;
    auto error = observed.error();
    std::string reason = error ? error->localizedDescription() : std::string("unknown error");
    NSLog("Mirawall screensaver: clip unplayable (%@) \u2014 falling back to the bundled sample", reason);
    // Capturing the strong pointer keeps the view alive until the queued call has run.
    DispatchQueue::main().async([self] { self->fallBackToBundledSample(); });
  });
  // Assign, then let the previous token go: the new observation is in place first.
  auto previousToken = std::exchange(statusObserver, std::move(token));
  previousToken.reset();

  // When a clip is replaced, the callers have already emptied the queue, so the new item does not
  // wait behind old ones. The looper is kept in a field because looping depends on it staying
  // alive.
  auto newLooper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  auto previousLooper = std::exchange(looper, std::move(newLooper));
  previousLooper.reset();
}

void MirawallSaverView::fallBackToBundledSample() {
  // One fall-back per load: if the sample fails too, its own handler ends up here and stops,
  // instead of reloading the sample forever.
  if (didFallBackToSample) return;
  auto sample = bundledSampleURL();
  if (!sample) return;
  didFallBackToSample = true;
  // The order matters. The observer goes first so the old item can report nothing more, then
  // looping ends so that the looper does not refill the queue while it is being emptied.
  statusObserver.reset();
  if (looper) looper->disableLooping();
  player->removeAllItems();
  play(*sample);
  // play(*sample) only queues the item, so playback is started separately.
  player->play();
}

// MARK: - Configure sheet

std::shared_ptr<NSWindow> MirawallSaverView::configureSheet() {
  if (configWindow) {
    // The stored pick may have changed since the sheet was built, so the label is read afresh.
    if (pickedPathLabel) pickedPathLabel->setStringValue(pickedSummary());
    NSLog("Mirawall screensaver: configure sheet reused");
    return configWindow;
  }

  auto window = NSWindow::initWithContentRect(NSMakeRect(0, 0, 460, 230), NSWindowStyleMaskTitled,
                                              NSBackingStoreBuffered, false);
  window->setTitle("Mirawall");

  auto title = NSTextField::labelWithString("Screen saver video");
  title->setFont(NSFont::systemFontOfSize(13, NSFontWeightSemibold));

  auto description = NSTextField::wrappingLabelWithString(
      "By default the screen saver plays whatever wallpaper Mirawall is showing. "
      "You can also pick a specific video to play instead.");
  description->setFont(NSFont::systemFontOfSize(11));
  description->setTextColor(NSColor::secondaryLabelColor());

  auto summary = NSTextField::labelWithString(pickedSummary());
  summary->setFont(NSFont::systemFontOfSize(11));
  summary->setTextColor(NSColor::secondaryLabelColor());
  // Cutting the middle of a long file name keeps both its start and its extension in view.
  summary->setLineBreakMode(NSLineBreakByTruncatingMiddle);
  pickedPathLabel = summary;

  // The view owns the window, which holds the buttons; a strong target would close that ring and
  // keep the view from ever being freed.
  std::weak_ptr<NSObject> target = std::static_pointer_cast<MirawallSaverView>(shared_from_this());
  // The action names in these three buttons must match the strings in performSelector. A misspelt
  // one still compiles, but is answered with false.
  auto choose = NSButton::buttonWithTitle("Choose Video\u2026", target, "chooseClip");
  choose->setBezelStyle(NSBezelStyleRounded);
  auto useWallpaper = NSButton::buttonWithTitle("Use My Wallpaper", target, "clearClip");
  useWallpaper->setBezelStyle(NSBezelStyleRounded);
  auto done = NSButton::buttonWithTitle("Done", target, "closeConfigureSheet");
  done->setBezelStyle(NSBezelStyleRounded);
  done->setKeyEquivalent("\r");

  auto buttonRow = NSStackView::stackViewWithViews({choose, useWallpaper});
  buttonRow->setOrientation(NSUserInterfaceLayoutOrientationHorizontal);
  buttonRow->setSpacing(8);

  auto stack = NSStackView::stackViewWithViews({title, description, buttonRow, summary, done});
  stack->setOrientation(NSUserInterfaceLayoutOrientationVertical);
  stack->setAlignment(NSLayoutAttributeLeading);
  stack->setSpacing(10);
  // Otherwise constraints derived from the stack's frame would clash with those activated below.
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);

  auto content = NSView::initWithFrame(NSMakeRect(0, 0, 460, 230));
  content->addSubview(stack);

  // Trailing and bottom use negative constants because those insets run back into the content. The
  // stack gets 460 - 40 = 420 by 230 - 40 = 190 points.
  NSLayoutConstraint::activateConstraints({
      stack->leadingAnchor()->constraintEqualToAnchor(content->leadingAnchor(), 20),
      stack->trailingAnchor()->constraintEqualToAnchor(content->trailingAnchor(), -20),
      stack->topAnchor()->constraintEqualToAnchor(content->topAnchor(), 20),
      stack->bottomAnchor()->constraintEqualToAnchor(content->bottomAnchor(), -20),
  });

  window->setContentView(content);
  window->setContentSize(content->frame().size);
  configWindow = window;

  NSLog("Mirawall screensaver: configure sheet built (%.0fx%.0f)", CGRectGetWidth(content->frame()),
        CGRectGetHeight(content->frame()));
  return window;
}

bool MirawallSaverView::performSelector(std::string_view selector) {
  if (selector == "chooseClip") {
    chooseClip();
  } else if (selector == "clearClip") {
    clearClip();
  } else if (selector == "closeConfigureSheet") {
    closeConfigureSheet();
  } else {
    // An unknown name is refused here without asking the base class.
    return false;
  }
  return true;
}

void MirawallSaverView::chooseClip() {
  auto panel = NSOpenPanel::init();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(false);
  panel->setPrompt("Choose");
  panel->setMessage("Pick a video for the Mirawall screen saver.");
  panel->setAllowedContentTypes({UTType::movie(), UTType::video(), UTType::mpeg4Movie(), UTType::quickTimeMovie()});

  if (panel->runModal() != NSModalResponseOK) return;
  auto url = panel->url();
  if (!url) return;

  bool saved = true;
  if (auto defaults = moduleDefaults()) {
    defaults->setObject(url->path(), kCustomClipPathKey);
    saved = defaults->synchronize();
  }
  if (pickedPathLabel)
    pickedPathLabel->setStringValue(saved ? pickedSummary()
                                          : "Your choice of " + url->lastPathComponent() + kNotSaved);
  reloadClip();
}

void MirawallSaverView::clearClip() {
  bool saved = true;
  if (auto defaults = moduleDefaults()) {
    defaults->removeObjectForKey(kCustomClipPathKey);
    saved = defaults->synchronize();
  }
  if (pickedPathLabel)
    pickedPathLabel->setStringValue(saved ? pickedSummary() : std::string("Going back to your wallpaper") + kNotSaved);
  reloadClip();
}

void MirawallSaverView::closeConfigureSheet() {
  if (!configWindow) return;
  // A sheet is ended by the window it hangs on. Without a parent the application ends it and the
  // window is hidden explicitly; with no application either, hiding is all that is left.
  if (auto parent = configWindow->sheetParent()) {
    parent->endSheet(configWindow);
  } else if (auto* app = NSApp()) {
    app->endSheet(configWindow);
    configWindow->orderOut(nullptr);
  } else {
    configWindow->orderOut(nullptr);
  }
  // Dropping the window makes the next configureSheet build a new one.
  configWindow.reset();
}

void MirawallSaverView::reloadClip() {
  // The new clip gets its own chance to fall back, even if the previous one had used it up.
  didFallBackToSample = false;
  // Same order as in fallBackToBundledSample, so the outgoing clip can neither report a failure
  // nor be queued again.
  statusObserver.reset();
  if (looper) looper->disableLooping();
  player->removeAllItems();
  loadVideo();
  player->play();
}

std::string MirawallSaverView::pickedSummary() {
  auto defaults = moduleDefaults();
  if (!defaults) return kWallpaperSummary;
  auto path = defaults->stringForKey(kCustomClipPathKey);
  if (!path || path->empty()) return kWallpaperSummary;
  // Only the file name is shown: a stored /data/clips/fish.mp4 reads "Now playing: fish.mp4".
  return "Now playing: " + URL::fileURLWithPath(*path).lastPathComponent();
}

}  // namespace mw
