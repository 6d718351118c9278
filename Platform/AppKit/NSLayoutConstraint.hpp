// Edge anchors and equality constraints between them, enough to pin a view inside its
// superview with margins. Main thread. Unlike the platform there is no general solver: an active
// constraint between a view's edge and the same edge of its superview becomes that margin of the
// superview's layout.
#pragma once
#include <memory>
#include <vector>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class NSView;

enum class NSLayoutEdge { Leading, Trailing, Top, Bottom };

class MW_PLATFORM_EXPORT NSLayoutConstraint {
 public:
  NSLayoutConstraint(std::weak_ptr<NSView> first, NSLayoutEdge firstEdge, std::weak_ptr<NSView> second,
                     NSLayoutEdge secondEdge, double constant);
  static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
  void setActive(bool active);
  bool isActive() const { return active_; }
  double constant() const { return constant_; }
  NSLayoutEdge firstEdge() const { return firstEdge_; }
  NSLayoutEdge secondEdge() const { return secondEdge_; }
  std::shared_ptr<NSView> firstItem() const { return first_.lock(); }
  std::shared_ptr<NSView> secondItem() const { return second_.lock(); }

 private:
  std::weak_ptr<NSView> first_;
  NSLayoutEdge firstEdge_;
  std::weak_ptr<NSView> second_;
  NSLayoutEdge secondEdge_;
  double constant_;
  bool active_ = false;
};

class MW_PLATFORM_EXPORT NSLayoutAnchorBase {
 public:
  NSLayoutAnchorBase(std::weak_ptr<NSView> view, NSLayoutEdge edge) : view_(std::move(view)), edge_(edge) {}
  NSLayoutEdge edge() const { return edge_; }
  std::shared_ptr<NSView> view() const { return view_.lock(); }

 protected:
  std::shared_ptr<NSLayoutConstraint> equalTo(const NSLayoutAnchorBase& other, double constant) const {
    return std::make_shared<NSLayoutConstraint>(view_, edge_, other.view_, other.edge_, constant);
  }

 private:
  std::weak_ptr<NSView> view_;
  NSLayoutEdge edge_;
};

class MW_PLATFORM_EXPORT NSLayoutXAxisAnchor : public NSLayoutAnchorBase {
 public:
  using NSLayoutAnchorBase::NSLayoutAnchorBase;
  std::shared_ptr<NSLayoutConstraint> constraintEqualToAnchor(const std::shared_ptr<NSLayoutXAxisAnchor>& other,
                                                              double constant) const {
    return equalTo(*other, constant);
  }
};

class MW_PLATFORM_EXPORT NSLayoutYAxisAnchor : public NSLayoutAnchorBase {
 public:
  using NSLayoutAnchorBase::NSLayoutAnchorBase;
  std::shared_ptr<NSLayoutConstraint> constraintEqualToAnchor(const std::shared_ptr<NSLayoutYAxisAnchor>& other,
                                                              double constant) const {
    return equalTo(*other, constant);
  }
};

}  // namespace mw
