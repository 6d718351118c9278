/*
 * Holds the process's plan as one shared pointer behind a mutex: use() swaps it, and current()
 * copies it out, or the default while it is null.
 */
#include "AVFoundation/LoopingTimelinePlan.hpp"

#include <mutex>

#include "AVFoundation/LoopingTimeline.hpp"

namespace mw {

// Never destroyed: an event thread may build a timeline while the process ends.
namespace {
std::mutex& planMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::shared_ptr<const LoopingTimelinePlan>& planInUse() {
  static auto* plan = new std::shared_ptr<const LoopingTimelinePlan>;
  return *plan;
}
}  // namespace

int LoopingTimelinePlan::passesFor(double clipSeconds) const { return LoopingTimeline::passesFor(clipSeconds); }

std::shared_ptr<const LoopingTimelinePlan> LoopingTimelinePlan::current() {
  static const auto* days = new std::shared_ptr<const LoopingTimelinePlan>(std::make_shared<const LoopingTimelinePlan>());
  std::lock_guard lock(planMutex());
  // The copy is made under the lock, so a caller's plan outlives a later use().
  return planInUse() ? planInUse() : *days;
}

void LoopingTimelinePlan::use(std::shared_ptr<const LoopingTimelinePlan> plan) {
  std::lock_guard lock(planMutex());
  // The replaced plan may be destroyed here with the mutex held, so its destructor must not call
  // current() or use().
  planInUse() = std::move(plan);
}

}  // namespace mw
