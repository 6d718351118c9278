// A player's settings reach mpv whether they were set before its core was made or while it runs,
// and a change back undoes a change: what mpv holds is read back from its options.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <functional>
#include <string>

#include "AVFoundation/AVQueuePlayer.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"

namespace mw {
namespace {

// Applies settings to a player on either side of its core's creation and compares what mpv then
// holds. Each case runs its before step, obtains the core, runs its after step, and reads three
// options back through mpv's "options/" properties as one string.
std::string option(AVQueuePlayer& player, const char* name) {
  char* value =
      mpv_get_property_string(PlayerCoreAccess::core(player)->handle(), (std::string("options/") + name).c_str());
  // A null result becomes visible text, since building a string from null is undefined.
  std::string text = value ? value : "(none)";
  mpv_free(value);
  return text;
}

std::string options(AVQueuePlayer& player) {
  // The order has to match the expected strings. Comparing all three at once also shows when
  // changing one setting disturbs another.
  return option(player, "aid") + " " + option(player, "cache-pause") + " " + option(player, "stop-screensaver");
}

TEST(PlayerSettings, ReachMpvBeforeAndAfterTheCoreIsMade) {
  struct Case {
    const char* name;
    std::function<void(AVQueuePlayer&)> before, after;
    const char* expected;  // aid, cache-pause, stop-screensaver
  };
  // Muting turns aid to "no", not waiting turns cache-pause to "no", and letting the display sleep
  // turns stop-screensaver to "no".
  auto mute = [](AVQueuePlayer& p) { p.setMuted(true); };
  auto noWait = [](AVQueuePlayer& p) { p.setAutomaticallyWaitsToMinimizeStalling(false); };
  auto letSleep = [](AVQueuePlayer& p) { p.setPreventsDisplaySleepDuringVideoPlayback(false); };
  auto none = [](AVQueuePlayer&) {};
  const Case cases[] = {
      {"defaults", none, none, "auto yes yes"},
      {"muted first", mute, none, "no yes yes"},
      {"muted later", none, mute, "no yes yes"},
      {"not waiting first", noWait, none, "auto no yes"},
      {"not waiting later", none, noWait, "auto no yes"},
      {"sleep allowed first", letSleep, none, "auto yes no"},
      {"sleep allowed later", none, letSleep, "auto yes no"},
      {"all three first", [&](AVQueuePlayer& p) { mute(p), noWait(p), letSleep(p); }, none, "no no no"},
      {"muted first, unmuted later", mute, [](AVQueuePlayer& p) { p.setMuted(false); }, "auto yes yes"},
      {"set twice later", none, [&](AVQueuePlayer& p) { mute(p), mute(p), noWait(p); }, "no no yes"},
      {"one changed later, the others kept", [&](AVQueuePlayer& p) { mute(p), letSleep(p); },
       [](AVQueuePlayer& p) { p.setAutomaticallyWaitsToMinimizeStalling(false); }, "no no no"},
  };
  for (const Case& c : cases) {
    // A fresh player for each case keeps settings from carrying over.
    auto player = AVQueuePlayer::init();
    c.before(*player);
    // Separates the two steps: settings made earlier have to be in place once the core exists,
    // later ones have to reach it while it runs.
    ASSERT_NE(PlayerCoreAccess::core(*player), nullptr) << c.name;
    c.after(*player);
    EXPECT_EQ(options(*player), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace mw
