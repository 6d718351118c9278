// The Security suite's own session bus: the hosts it runs post the stop notification when they
// end, which must reach no saver outside this suite.
#include <gtest/gtest.h>

#include <memory>

#include "PrivateSessionBus.hpp"

namespace {

class OwnBusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { bus_ = std::make_unique<mw::test::PrivateSessionBus>(); }
  void TearDown() override { bus_.reset(); }

 private:
  std::unique_ptr<mw::test::PrivateSessionBus> bus_;
};

[[maybe_unused]] auto* const ownBus = ::testing::AddGlobalTestEnvironment(new OwnBusEnvironment);

}  // namespace
