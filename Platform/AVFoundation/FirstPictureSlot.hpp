// Hands a clip's first picture from the player's event thread, which decodes it while the core
// opens the clip, to the layer that shows the player on the main thread. Holds the picture of the
// item loaded last; the layer shows it only while that item is its player's current one and the
// player has drawn no frame of it yet. publish and pictureFor: any thread; setReadyHandler: main
// thread (the handler runs there, posted by publish).
#pragma once
#include <functional>
#include <memory>
#include <mutex>

#include "AVFoundation/FirstPicture.hpp"

namespace mw {

class AVPlayerItem;

class FirstPictureSlot {
 public:
  void publish(const std::shared_ptr<AVPlayerItem>& item, std::shared_ptr<const FirstPicture> picture);
  // The picture published for this item, else nullptr.
  std::shared_ptr<const FirstPicture> pictureFor(const std::shared_ptr<AVPlayerItem>& item) const;
  void setReadyHandler(std::function<void()> handler);

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<AVPlayerItem> item_;
  std::shared_ptr<const FirstPicture> picture_;
  std::shared_ptr<std::function<void()>> handler_;
};

}  // namespace mw
