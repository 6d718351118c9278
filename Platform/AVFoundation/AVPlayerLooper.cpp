/*
 * Hands the template item to the player and later asks it to stop repeating; the player's core
 * does the looping.
 */
#include "AVFoundation/AVPlayerLooper.hpp"

namespace mw {

std::shared_ptr<AVPlayerLooper> AVPlayerLooper::playerLooperWithPlayer(std::shared_ptr<AVQueuePlayer> player,
                                                                       std::shared_ptr<AVPlayerItem> templateItem) {
  std::shared_ptr<AVPlayerLooper> looper(new AVPlayerLooper());
  looper->player_ = player;
  looper->item_ = templateItem;
  looper->looping_ = true;
  if (player) player->insertLoopingItem(templateItem);
  return looper;
}

AVPlayerLooper::~AVPlayerLooper() = default;
void AVPlayerLooper::disableLooping() {
  if (!looping_) return;
  looping_ = false;
  // The player is held weakly, so one already destroyed is skipped; a player showing another item
  // ignores the call.
  if (auto player = player_.lock()) player->disableLoopingOf(item_);
}

}  // namespace mw
