// One clip decoded once for every player of this process that shows it. Players that loop the
// same file (the same file on disk, unchanged since it was looked at) with the same settings and
// the same scaling play one stream: one mpv core, whose software render context every layer of
// theirs draws from, each scaled for its own window. Main thread for every call; the core's event
// thread sets the members' item statuses. Unlike one player per core, the core plays a copy of
// the first member's item (the lead), and every member's item takes the lead's status, so no
// member is needed by the others: any may leave, and the last one to leave stops the stream.
// A stream made without a key is private: nobody else can join it (a player shown through
// OpenGL, where each window has a GL context of its own and mpv allows one render context per
// core, or a file that could not be looked at).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/MpvCoreSettings.hpp"

namespace mw {

class MpvCore;
class NSKeyValueObservation;

// What players must have in common to share a stream.
struct SharedStreamKey {
  // The file itself, as it is now: a file written over in place gets a stream of its own.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  MpvCoreSettings settings;
  bool keepAspect = true;
  double panscan = 0;

  // The key of a looping item with these settings; none when the file cannot be looked at.
  static std::optional<SharedStreamKey> of(const std::string& path, const MpvCoreSettings& settings, bool keepAspect,
                                           double panscan);
  bool operator==(const SharedStreamKey& other) const;
};

class SharedVideoStream {
 public:
  // The stream that plays under the key now, if one does and its lead has not failed.
  static std::shared_ptr<SharedVideoStream> find(const SharedStreamKey& key);
  // A stream on the core (which it then drives), loading a looping copy of the item; registered
  // under the key for others to find, or private without one.
  static std::shared_ptr<SharedVideoStream> start(std::optional<SharedStreamKey> key, std::shared_ptr<MpvCore> core,
                                                  const std::shared_ptr<AVPlayerItem>& item);
  ~SharedVideoStream();
  SharedVideoStream(const SharedVideoStream&) = delete;
  SharedVideoStream& operator=(const SharedVideoStream&) = delete;

  const std::shared_ptr<MpvCore>& core() const { return core_; }
  // The copy of the first member's item that the core plays.
  const std::shared_ptr<AVPlayerItem>& lead() const { return lead_; }
  const std::optional<SharedStreamKey>& key() const { return key_; }
  // Nobody else may join from now on (the settings of its one member changed, or its looping
  // ends); the members it has keep it.
  void closeToOthers();

  // A member's item takes the lead's status from now on (on the event thread, never inside this
  // call). The core plays while any member plays. Answers the member's number.
  int join(const std::shared_ptr<AVPlayerItem>& item, bool playing);
  // The member's item takes no more statuses. Answers how many members are left.
  size_t leave(int member);
  void setPlaying(int member, bool playing);
  size_t memberCount() const { return members_.size(); }

 private:
  SharedVideoStream() = default;
  void applyPause();

  // The members' items, which the lead's status observer (on the event thread) hands its status.
  struct Followers {
    std::mutex mutex;
    std::vector<std::shared_ptr<AVPlayerItem>> items;
  };
  struct Member {
    int number;
    std::shared_ptr<AVPlayerItem> item;
    bool playing;
  };
  std::optional<SharedStreamKey> key_;
  std::shared_ptr<MpvCore> core_;
  std::shared_ptr<AVPlayerItem> lead_;
  std::shared_ptr<Followers> followers_;
  std::shared_ptr<NSKeyValueObservation> leadObservation_;
  std::vector<Member> members_;
  int nextMember_ = 0;
  std::optional<bool> paused_;
};

}  // namespace mw
