// Makes a player repeat one template item without a gap, until disabled. Main thread.
#pragma once
#include <memory>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"

namespace mw {

class AVPlayerLooper {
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
