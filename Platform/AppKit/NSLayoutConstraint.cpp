#include "AppKit/NSLayoutConstraint.hpp"

#include "AppKit/NSView.hpp"

namespace mw {

NSLayoutConstraint::NSLayoutConstraint(std::weak_ptr<NSView> first, NSLayoutEdge firstEdge, std::weak_ptr<NSView> second,
                                       NSLayoutEdge secondEdge, double constant)
    : first_(std::move(first)), firstEdge_(firstEdge), second_(std::move(second)), secondEdge_(secondEdge),
      constant_(constant) {}

void NSLayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
  for (auto& c : constraints)
    if (c) c->setActive(true);
}

namespace {
// The edge as an index into a margin list: left, top, right, bottom.
int marginIndex(NSLayoutEdge edge) {
  switch (edge) {
    case NSLayoutEdge::Leading: return 0;
    case NSLayoutEdge::Top: return 1;
    case NSLayoutEdge::Trailing: return 2;
    case NSLayoutEdge::Bottom: return 3;
  }
  return -1;
}
// Leading and top insets grow with the constant; trailing and bottom ones shrink with it.
double insetSign(NSLayoutEdge edge) { return edge == NSLayoutEdge::Leading || edge == NSLayoutEdge::Top ? 1 : -1; }
}  // namespace

void NSLayoutConstraint::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  auto first = first_.lock(), second = second_.lock();
  // Only an edge tied to the same edge of the superview means something to a box layout; any
  // other constraint is kept but has no effect.
  if (!first || !second || firstEdge_ != secondEdge_) return;
  if (first->superview() == second) {
    second->pinSubviewEdge(first, marginIndex(firstEdge_), insetSign(firstEdge_) * constant_, active);
  } else if (second->superview() == first) {
    first->pinSubviewEdge(second, marginIndex(firstEdge_), -insetSign(firstEdge_) * constant_, active);
  }
}

}  // namespace mw
