// The saver's one class: a screen saver view that plays one clip, muted and aspect-filled, in an
// endless seamless loop. The clip is the one picked in the options sheet, else the newest clip
// the Mirawall wallpaper application published, else the sample in this bundle. Every method
// runs on the main thread, except the item status handler (see play).
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVPlayerLayer.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"
#include "AppKit/NSTextField.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/NSKeyValueObservation.hpp"
#include "Foundation/URL.hpp"
#include "ScreenSaver/ScreenSaverDefaults.hpp"
#include "ScreenSaver/ScreenSaverView.hpp"

namespace mw {

struct MirawallSaverViewTestAccess;

class MirawallSaverView : public ScreenSaverView {
 public:
  static std::shared_ptr<MirawallSaverView> initWithFrame(NSRect frame, bool isPreview);
  static std::shared_ptr<MirawallSaverView> initWithCoder(const NSCoder& coder);
  ~MirawallSaverView() override;

  void startAnimation() override;
  void stopAnimation() override;
  void animateOneFrame() override;
  bool hasConfigureSheet() override;
  std::shared_ptr<NSWindow> configureSheet() override;

  // Actions of the options sheet's buttons.
  void chooseClip();
  void clearClip();
  void closeConfigureSheet();
  bool performSelector(std::string_view selector) override;
  // For the host's --explain: the pick in the options sheet.
  static std::vector<ScreenSaverSetting> explainedSettings();

  static constexpr const char* kCompanionAppIdentifier = "com.mirawall.Mirawall";
  static constexpr const char* kSaverBundleIdentifier = "com.mirawall.MirawallSaver";
  static constexpr const char* kCustomClipPathKey = "CustomClipPath";

 private:
  friend struct MirawallSaverViewTestAccess;
  template <typename T, typename... Args>
  friend std::shared_ptr<T> makeScreenSaverView(Args&&... args);

  MirawallSaverView();
  void commonInit();

  // Playback.
  void loadVideo();
  void play(const URL& url);
  void fallBackToBundledSample();
  void registerStopObserverIfNeeded();
  void reloadClip();

  // Clip resolution; nothing found is cached.
  static std::shared_ptr<ScreenSaverDefaults> moduleDefaults();
  static std::optional<URL> resolvedClipURL();
  static std::optional<URL> customClipURL();
  static std::vector<std::string> clipSearchDirs();
  static std::optional<URL> newestPublishedClip();
  static std::optional<URL> bundledSampleURL();
  static std::string pickedSummary();
  // The third, fixed search folder; tests point it into their own temporary folder.
  static std::string& sharedClipFolder();

  // Fields, released in this order when the view goes (see the destructor).
  std::shared_ptr<AVPlayerLayer> playerLayer;
  std::shared_ptr<AVQueuePlayer> player;
  std::shared_ptr<AVPlayerLooper> looper;
  bool didRegisterStopObserver = false;
  std::shared_ptr<NSKeyValueObservation> statusObserver;
  bool didFallBackToSample = false;
  std::shared_ptr<NSWindow> configWindow;
  std::shared_ptr<NSTextField> pickedPathLabel;
};

}  // namespace mw
