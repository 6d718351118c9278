/*
 * Keeps one viewer attached to its core's render context from create until the destructor detaches
 * it.
 */
#include "AVFoundation/MpvRenderer.hpp"

#include "AVFoundation/MpvCore.hpp"

namespace mw {

std::shared_ptr<MpvRenderer> MpvRenderer::create(std::shared_ptr<MpvCore> core, CALayerRenderTarget::Kind kind,
                                                 QOpenGLContext* glContext, std::function<void()> newFrameReady,
                                                 std::function<bool()> showsNewFrames) {
  if (!core) return nullptr;
  std::shared_ptr<MpvRenderer> renderer(new MpvRenderer());
  // The callbacks are in place before attach is handed the viewer's address.
  renderer->viewer_.newFrameReady = std::move(newFrameReady);
  renderer->viewer_.showsNewFrames = std::move(showsNewFrames);
  renderer->context_ = MpvRenderContext::attach(core, kind, glContext, &renderer->viewer_);
  if (!renderer->context_) return nullptr;
  return renderer;
}

MpvRenderer::~MpvRenderer() {
  // Null when attach failed: create then drops the renderer, which runs this.
  if (context_) context_->detach(&viewer_);
}

}  // namespace mw
