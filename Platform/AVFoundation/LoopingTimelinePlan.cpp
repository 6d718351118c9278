/*
 * Holds the process-wide plan that MpvCore asks for a pass count when it builds a looping
 * timeline.
 */
#include "AVFoundation/LoopingTimelinePlan.hpp"

#include <mutex>

#include "AVFoundation/MpvCore.hpp"

namespace mw {

namespace {
std::mutex& planMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<const LoopingTimelinePlan>& planInUse() {
  static std::shared_ptr<const LoopingTimelinePlan> plan;
  return plan;
}
}  // namespace

// A 10 s clip gets 86400 / 10 = 8640 passes.
int LoopingTimelinePlan::passesFor(double clipSeconds) const { return MpvCore::timelinePasses(clipSeconds); }

std::shared_ptr<const LoopingTimelinePlan> LoopingTimelinePlan::current() {
  static const auto days = std::make_shared<const LoopingTimelinePlan>();
  std::lock_guard lock(planMutex());
  // After use(nullptr) this is the default again; callers share ownership, so a replaced plan
  // outlives their use.
  return planInUse() ? planInUse() : days;
}

void LoopingTimelinePlan::use(std::shared_ptr<const LoopingTimelinePlan> plan) {
  std::lock_guard lock(planMutex());
  planInUse() = std::move(plan);
}

}  // namespace mw
