// An error with a human-readable description. Immutable, so any thread may read it.
#pragma once
#include <memory>
#include <string>

namespace mw {

class NSError {
 public:
  static std::shared_ptr<NSError> withDescription(std::string description) {
    return std::make_shared<NSError>(std::move(description));
  }
  explicit NSError(std::string description) : description_(std::move(description)) {}
  const std::string& localizedDescription() const { return description_; }

 private:
  std::string description_;
};

}  // namespace mw
