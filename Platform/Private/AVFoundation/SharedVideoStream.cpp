#include "AVFoundation/SharedVideoStream.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "AVFoundation/MpvCore.hpp"
#include "Foundation/NSKeyValueObservation.hpp"

namespace mw {

namespace {

// Every stream that others may join, main thread only. A stream leaves it when its last member
// lets it go.
std::vector<std::weak_ptr<SharedVideoStream>>& openStreams() {
  static auto* streams = new std::vector<std::weak_ptr<SharedVideoStream>>();
  return *streams;
}

}  // namespace

std::optional<SharedStreamKey> SharedStreamKey::of(const std::string& path, const MpvCoreSettings& settings,
                                                   bool keepAspect, double panscan) {
  struct stat st {};
  // Through links, as the core's probe opens it: two names of one file share its stream.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  SharedStreamKey key;
  key.device = st.st_dev;
  key.inode = st.st_ino;
  key.size = st.st_size;
  key.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  key.settings = settings;
  key.keepAspect = keepAspect;
  key.panscan = panscan;
  return key;
}

bool SharedStreamKey::operator==(const SharedStreamKey& o) const {
  return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs &&
         settings.muted == o.settings.muted && settings.waitsToMinimizeStalling == o.settings.waitsToMinimizeStalling &&
         settings.preventsDisplaySleep == o.settings.preventsDisplaySleep && keepAspect == o.keepAspect &&
         panscan == o.panscan;
}

std::shared_ptr<SharedVideoStream> SharedVideoStream::find(const SharedStreamKey& key) {
  auto& streams = openStreams();
  std::erase_if(streams, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : streams) {
    auto stream = weak.lock();
    if (stream && stream->key_ && *stream->key_ == key && stream->lead_->status() != AVPlayerItemStatus::Failed)
      return stream;
  }
  return nullptr;
}

std::shared_ptr<SharedVideoStream> SharedVideoStream::start(std::optional<SharedStreamKey> key,
                                                            std::shared_ptr<MpvCore> core,
                                                            const std::shared_ptr<AVPlayerItem>& item) {
  std::shared_ptr<SharedVideoStream> stream(new SharedVideoStream());
  stream->key_ = std::move(key);
  stream->core_ = std::move(core);
  stream->lead_ = AVPlayerItem::initWithURL(item->url());
  stream->lead_->setPreferredForwardBufferDuration(item->preferredForwardBufferDuration());
  stream->followers_ = std::make_shared<Followers>();
  // The core sets the lead's status on its event thread, where this hands it on; the followers
  // are held here, so a stream that goes meanwhile (on the main thread, after this returns)
  // leaves nothing behind that the handler reads.
  stream->leadObservation_ = stream->lead_->observeStatus(
      NSKeyValueObservingOptionNew, [followers = stream->followers_](AVPlayerItem& lead, const auto&) {
        std::vector<std::shared_ptr<AVPlayerItem>> items;
        {
          std::lock_guard lock(followers->mutex);
          items = followers->items;
        }
        for (const auto& item : items) item->setStatus(lead.status(), lead.error());
      });
  stream->core_->load(stream->lead_, true);
  if (stream->key_) openStreams().push_back(stream);
  return stream;
}

SharedVideoStream::~SharedVideoStream() {
  // Ends the observation before the followers go; a handler running now is waited for.
  leadObservation_.reset();
}

void SharedVideoStream::closeToOthers() { key_.reset(); }

int SharedVideoStream::join(const std::shared_ptr<AVPlayerItem>& item, bool playing) {
  const int number = nextMember_++;
  members_.push_back({number, item, playing});
  {
    std::lock_guard lock(followers_->mutex);
    followers_->items.push_back(item);
  }
  // A lead that already has its status hands it on from the event thread, after whatever it is
  // doing now: that thread is the one that sets statuses, so the two never cross.
  std::weak_ptr<Followers> followers = followers_;
  core_->perform([followers, lead = lead_, item] {
    auto live = followers.lock();
    if (!live || lead->status() == AVPlayerItemStatus::Unknown) return;
    {
      std::lock_guard lock(live->mutex);
      if (std::find(live->items.begin(), live->items.end(), item) == live->items.end()) return;
    }
    item->setStatus(lead->status(), lead->error());
  });
  applyPause();
  return number;
}

size_t SharedVideoStream::leave(int member) {
  auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.number == member; });
  if (it == members_.end()) return members_.size();
  {
    std::lock_guard lock(followers_->mutex);
    std::erase(followers_->items, it->item);
  }
  members_.erase(it);
  if (members_.empty()) {
    // Nobody joins a stream that nobody shows; its core goes on with whoever kept it.
    key_.reset();
  } else {
    applyPause();
  }
  return members_.size();
}

void SharedVideoStream::setPlaying(int member, bool playing) {
  for (auto& m : members_)
    if (m.number == member) m.playing = playing;
  applyPause();
}

void SharedVideoStream::applyPause() {
  const bool paused = std::none_of(members_.begin(), members_.end(), [](const Member& m) { return m.playing; });
  if (paused_ == paused) return;
  paused_ = paused;
  core_->setPaused(paused);
}

}  // namespace mw
