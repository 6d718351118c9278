// The root of objects that receive actions by selector name (a button's target). Main thread.
// Unlike the platform, a selector is a plain name and only the selectors an object lists in
// performSelector exist; there is no runtime method lookup.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "Foundation/PlatformExport.hpp"

namespace mw {

using SEL = std::string;

class MW_PLATFORM_EXPORT NSObject {
 public:
  virtual ~NSObject() = default;
  // Runs the action named by the selector and answers true, or answers false when the object
  // has no such action.
  virtual bool performSelector(std::string_view selector) {
    (void)selector;
    return false;
  }
};

}  // namespace mw
