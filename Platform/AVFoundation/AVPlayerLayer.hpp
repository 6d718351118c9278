// A layer that shows its player's current item, through the mpv render API into the window's
// OpenGL framebuffer or software image. Main thread. The render context is made as soon as the
// layer is in a window's tree and its player has a core (a software layer's player, which may
// share its core with others, has one once it has an item), so the player's video output exists
// even before the window is shown. Until mpv's first frame of an item arrives the layer draws the
// item's first picture, decoded once the clip was checked (FirstPicture), and reports it as that
// frame presented; mpv's own first frame then replaces it unreported, and its next frame is the
// next reported. Before that picture the layer draws nothing, and the background of the tree
// shows. A software layer whose player shares its core draws from the core's one render context,
// as the others' layers do, each at its own size.
// Unlike the platform, one player is shown by at most one layer.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "AVFoundation/AVQueuePlayer.hpp"
#include "AppKit/CALayer.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

class FirstPicture;
class MpvRenderer;

using AVLayerVideoGravity = std::string;
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline const AVLayerVideoGravity AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

class MW_PLATFORM_EXPORT AVPlayerLayer : public CALayer {
 public:
  static std::shared_ptr<AVPlayerLayer> init();
  ~AVPlayerLayer() override;

  void setPlayer(std::shared_ptr<AVQueuePlayer> player);
  std::shared_ptr<AVQueuePlayer> player() const { return player_; }
  void setVideoGravity(const AVLayerVideoGravity& gravity);
  const AVLayerVideoGravity& videoGravity() const { return gravity_; }

  void renderTargetChanged(CALayerRenderTarget::Kind kind, QOpenGLContext* context) override;
  void didPresent() override;

 protected:
  void drawContent(const CALayerRenderTarget& target, const NSRect& deviceRect) override;
  bool drawsWholeTarget(const CALayerRenderTarget& target, const NSRect& deviceRect) const override;

 private:
  void rebuildRenderer();
  void applyGravity();
  // Until mpv has a frame of the current item: draws the item's first picture, if it came.
  void drawFirstPicture(const CALayerRenderTarget& target, const NSRect& deviceRect,
                        const std::shared_ptr<AVPlayerItem>& item);
  // Whether mpv's frame just presented is the one the first picture already showed.
  bool repeatsFirstPicture(double position) const;
  void tellPlayerHowItIsShown();
  std::shared_ptr<AVQueuePlayer> player_;
  AVLayerVideoGravity gravity_ = AVLayerVideoGravityResizeAspect;
  std::shared_ptr<MpvRenderer> renderer_;
  std::shared_ptr<std::function<void()>> displayChange_;
  // The first picture presented on screen, until mpv's first frame replaces it.
  std::shared_ptr<const FirstPicture> shownPicture_;
  // The item whose first frame mpv has drawn: its picture is never drawn again.
  std::weak_ptr<AVPlayerItem> takenOver_;
  // Asks for a paint when the core has decoded the first picture; the core keeps it weakly.
  std::shared_ptr<std::function<void()>> pictureReady_;
};

}  // namespace mw
