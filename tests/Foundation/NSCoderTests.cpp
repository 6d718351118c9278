// The keyed decoder answers a value only under its own key and of the kind asked for.
#include <gtest/gtest.h>

#include "Foundation/NSCoder.hpp"

using namespace mw;

TEST(NSCoder, ValueOfAnotherKindDecodesAsTheEmptyAnswer) {
  NSCoder coder;
  coder.encodeDouble(2.5, "number");
  coder.encodeBool(true, "flag");
  coder.encodeString("text", "string");
  EXPECT_EQ(coder.decodeDoubleForKey("number"), 2.5);
  EXPECT_TRUE(coder.decodeBoolForKey("flag"));
  EXPECT_EQ(coder.decodeStringForKey("string"), "text");
  // Asked for another kind, or a key never encoded: the empty answer, never a conversion.
  EXPECT_EQ(coder.decodeDoubleForKey("flag"), 0);
  EXPECT_EQ(coder.decodeDoubleForKey("string"), 0);
  EXPECT_FALSE(coder.decodeBoolForKey("number"));
  EXPECT_FALSE(coder.decodeStringForKey("number"));
  EXPECT_FALSE(coder.decodeStringForKey("missing"));
  EXPECT_TRUE(coder.containsValueForKey("flag"));
  EXPECT_FALSE(coder.containsValueForKey("missing"));
  coder.encodeString("now text", "number");
  EXPECT_EQ(coder.decodeDoubleForKey("number"), 0) << "a key holds the kind last encoded";
}
