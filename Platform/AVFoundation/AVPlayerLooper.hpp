// Makes a player repeat one template item without a gap, until disabled. Main thread. The player
// plays the item as a timeline of the same file repeated many times (each pass cut to the video
// stream's length), so no seam stalls; at the timeline's end it starts over, with one short stall
// a day (a clip under 0.1 s: once per 864000 passes). Unlike the platform, the player does not
// queue copies of the item: it has the template item itself as its one item. disableLooping lets
// the pass that plays finish, then playback ends.
#pragma once
#include <memory>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT AVPlayerLooper {
 public:
  static std::shared_ptr<AVPlayerLooper> playerLooperWithPlayer(std::shared_ptr<AVQueuePlayer> player,
                                                                std::shared_ptr<AVPlayerItem> templateItem);
  ~AVPlayerLooper();
  void disableLooping();
  bool isLooping() const { return looping_; }
  std::shared_ptr<AVPlayerItem> templateItem() const { return item_; }

 private:
  AVPlayerLooper() = default;
  std::weak_ptr<AVQueuePlayer> player_;
  std::shared_ptr<AVPlayerItem> item_;
  bool looping_ = false;
};

}  // namespace mw
