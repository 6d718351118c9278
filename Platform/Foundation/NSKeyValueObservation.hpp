// Key-value observation: a token for one observation, and the list of observers that an observed
// object keeps. The owner of the property calls notify on whatever thread the change happens, and
// each handler runs there. Releasing (or invalidating) a token ends its observation at once: after
// that returns, the handler is not running and will not run again. If the release happens inside
// the handler itself, it does not wait (it would wait for itself).
#pragma once
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Foundation/PlatformExport.hpp"

namespace mw {

enum NSKeyValueObservingOptions : unsigned { NSKeyValueObservingOptionNew = 1, NSKeyValueObservingOptionOld = 2 };

// What changed; only the new value is carried, when the options asked for it.
template <typename Value>
struct NSKeyValueObservedChange {
  std::optional<Value> newValue;
};

namespace detail {
struct ObservationState {
  std::mutex mutex;
  std::condition_variable idle;
  bool active = true;
  int running = 0;
  std::vector<std::thread::id> runningThreads;
};
}  // namespace detail

class MW_PLATFORM_EXPORT NSKeyValueObservation {
 public:
  explicit NSKeyValueObservation(std::shared_ptr<detail::ObservationState> state) : state_(std::move(state)) {}
  ~NSKeyValueObservation() { invalidate(); }
  NSKeyValueObservation(const NSKeyValueObservation&) = delete;
  NSKeyValueObservation& operator=(const NSKeyValueObservation&) = delete;

  void invalidate();

 private:
  std::shared_ptr<detail::ObservationState> state_;
};

template <typename Object, typename Value>
class KeyValueObserverList {
 public:
  using Handler = std::function<void(Object&, const NSKeyValueObservedChange<Value>&)>;

  std::shared_ptr<NSKeyValueObservation> add(unsigned options, Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->options = options;
    entry->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    return std::make_shared<NSKeyValueObservation>(entry->state);
  }

  // Calls every live handler on the calling thread.
  void notify(Object& object, const Value& newValue) {
    std::vector<std::shared_ptr<Entry>> live;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) {
        std::lock_guard l(e->state->mutex);
        return !e->state->active;
      });
      live = entries_;
    }
    for (auto& entry : live) {
      auto& st = *entry->state;
      {
        std::lock_guard l(st.mutex);
        if (!st.active) continue;
        ++st.running;
        st.runningThreads.push_back(std::this_thread::get_id());
      }
      NSKeyValueObservedChange<Value> change;
      if (entry->options & NSKeyValueObservingOptionNew) change.newValue = newValue;
      entry->handler(object, change);
      {
        std::lock_guard l(st.mutex);
        --st.running;
        auto it = std::find(st.runningThreads.begin(), st.runningThreads.end(), std::this_thread::get_id());
        if (it != st.runningThreads.end()) st.runningThreads.erase(it);
      }
      st.idle.notify_all();
    }
  }

 private:
  struct Entry {
    unsigned options = 0;
    Handler handler;
    std::shared_ptr<detail::ObservationState> state = std::make_shared<detail::ObservationState>();
  };
  std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace mw
