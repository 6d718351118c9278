// The distributed notification centre on the session bus: a subscriber hears the names (and senders) it asked for, on the main thread through its queue, until it is removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/Dispatch.hpp"
#include "Foundation/NSDistributedNotificationCenter.hpp"
#include "TestSupport.hpp"

namespace mw {
namespace {

using test::spin;
using test::waitUntil;

// Each case subscribes a block on the process-wide default centre, posts to it, and waits in
// waitUntil until the notification has come back over the bus. Blocks write into locals of the
// case by reference, while the centre outlives the case, so an observer has to be removed before
// those locals go. Absence is never judged by time alone: a case that expects silence also waits
// for a notification that must arrive.
class DistributedNotifications : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(center_->isConnected()) << "no session bus"; }
  // A name no other test uses, so that cases never hear each other.
  std::string uniqueName(const char* what) {
    // Calling this twice in one test with the same argument gives the same name, which is how a
    // post finds its subscription. It reads the running test's info, so it works only inside a
    // test.
    return std::string("com.mirawall.test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
           what;
  }
  std::shared_ptr<NSNotificationObserver> record(const std::string& name, std::optional<std::string> object,
                                                 std::vector<NSNotification>& into) {
    // The block keeps a reference to the caller's vector, so that vector must outlive the
    // subscription.
    return center_->addObserverForName(name, std::move(object), NSOperationQueue::mainQueue(),
                                       [&into](const NSNotification& n) { into.push_back(n); });
  }
  NSDistributedNotificationCenter* center_ = NSDistributedNotificationCenter::defaultCenter();
};

TEST_F(DistributedNotifications, ASubscriberHearsOnlyTheNameItAskedFor) {
  std::vector<NSNotification> heard;
  auto token = record(uniqueName("wanted"), std::nullopt, heard);
  ASSERT_TRUE(center_->postNotificationName(uniqueName("other"), "x"));
  ASSERT_TRUE(center_->postNotificationName(uniqueName("wanted"), "sender text"));
  // One sender's notifications arrive in the order posted: the other name, had it been heard,
  // would have come first.
  ASSERT_TRUE(waitUntil([&] { return !heard.empty(); }));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].name, uniqueName("wanted"));
  EXPECT_EQ(heard[0].object, "sender text");
  center_->removeObserver(token);
}

TEST_F(DistributedNotifications, AnObjectLimitsTheSubscriptionToThatSender) {
  std::vector<NSNotification> fromOne, fromAny;
  auto one = record(uniqueName("n"), std::string("one"), fromOne);
  auto any = record(uniqueName("n"), std::nullopt, fromAny);
  center_->postNotificationName(uniqueName("n"), "two");
  center_->postNotificationName(uniqueName("n"), "one");
  // fromAny is the control: its two entries show that the post from "two" did arrive, so fromOne
  // holding one entry means filtering, not delay.
  ASSERT_TRUE(waitUntil([&] { return fromAny.size() == 2 && fromOne.size() == 1; }));
  EXPECT_EQ(fromOne[0].object, "one");
  center_->removeObserver(one);
  center_->removeObserver(any);
}

TEST_F(DistributedNotifications, TheBlockRunsOnTheMainThreadAfterThePostReturns) {
  bool ran = false, onMain = false;
  auto token = center_->addObserverForName(uniqueName("n"), std::nullopt, NSOperationQueue::mainQueue(),
                                           [&](const NSNotification&) {
                                             ran = true;
                                             onMain = DispatchQueue::isMainThread();
                                           });
  ASSERT_TRUE(center_->postNotificationName(uniqueName("n")));
  // The main thread has not waited yet, so a block that had already run would have been called by
  // the post itself.
  EXPECT_FALSE(ran) << "delivered inside the post";
  ASSERT_TRUE(waitUntil([&] { return ran; }));
  EXPECT_TRUE(onMain);
  center_->removeObserver(token);
}

TEST_F(DistributedNotifications, ARemovedObserverHearsNothingMoreEvenWhenRemovedInsideItsBlock) {
  int calls = 0;
  // Declared before the subscription because the block captures it by reference and reads it only
  // when it runs, after the assignment below.
  std::shared_ptr<NSNotificationObserver> token;
  token = center_->addObserverForName(uniqueName("n"), std::nullopt, nullptr, [&](const NSNotification&) {
    ++calls;
    center_->removeObserver(token);
  });
  // Taken after subscribing, so it counts this observer, and its removal gives before - 1.
  int before = center_->observerCount();
  center_->postNotificationName(uniqueName("n"));
  ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
  EXPECT_EQ(center_->observerCount(), before - 1);
  center_->postNotificationName(uniqueName("n"));
  std::vector<NSNotification> control;
  // Once the witness has heard something, delivery on this name is known to work, so calls still
  // being 1 is due to the removal.
  auto witness = record(uniqueName("n"), std::nullopt, control);
  center_->postNotificationName(uniqueName("n"));
  ASSERT_TRUE(waitUntil([&] { return !control.empty(); }));
  EXPECT_EQ(calls, 1);
  center_->removeObserver(witness);
}

}  // namespace
}  // namespace mw
