#include "AppKit/NSLayoutConstraint.hpp"

#include "AppKit/NSView.hpp"

namespace mw {

NSLayoutConstraint::NSLayoutConstraint(std::weak_ptr<NSView> first, NSLayoutEdge firstEdge, std::weak_ptr<NSView> second,
                                       NSLayoutEdge secondEdge, double constant)
    : first_(std::move(first)), firstEdge_(firstEdge), second_(std::move(second)), secondEdge_(secondEdge),
      constant_(constant) {}

void NSLayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
  for (auto& c : constraints) c->setActive(true);
}

void NSLayoutConstraint::setActive(bool active) { active_ = active; }

}  // namespace mw
