// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "test_support.h"

// The smallest useful call: two points of two classes, one cut.
TEST(Smoke, TwoPointsOneCut) {
  // The calls chain in the order of the call's positional arguments, since pointers() hands the
  // arrays over as they were added. The matrix is one feature by two points, so the labels 0 and 1
  // match its columns.
  CallInputs in;
  in.add(host::matrix(1, 2, {0.2, 0.7})).add_row({0, 1}).add(host::matrix(1, 3, {0.1, 0.5, 1.0}))
      .add_scalar(1).add_scalar(1).add_text("penalty").add_scalar(1);
  const host::CallResult r = in.call();
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs.size(), 6u);
  EXPECT_EQ(r.outputs[0].values, (std::vector<double>{0, 1}));
  EXPECT_EQ(r.outputs[1].values, (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(r.outputs[4].values, (std::vector<double>{2}));
  EXPECT_EQ(r.outputs[5].values, (std::vector<double>{1}));
}
