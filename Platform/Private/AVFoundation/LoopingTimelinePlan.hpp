// How many passes of a clip one looping timeline holds before it starts over. The players of a
// process follow one plan: this one (LoopingTimeline::passesFor, a day of any clip) unless the program
// put another in its place before they load, to bring a timeline's end within a short run. Any
// thread reads it (the players' event threads build their timelines); put one in place on the
// main thread.
#pragma once
#include <memory>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT LoopingTimelinePlan {
 public:
  virtual ~LoopingTimelinePlan() = default;
  // At least 1.
  virtual int passesFor(double clipSeconds) const;

  static std::shared_ptr<const LoopingTimelinePlan> current();
  // Timelines built from now on follow this plan; nullptr gives the day's back.
  static void use(std::shared_ptr<const LoopingTimelinePlan> plan);
};

}  // namespace mw
