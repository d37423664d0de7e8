// SPDX-License-Identifier: GPL-3.0-or-later
// The checks a call's inputs go through, what the options set and in what
// order, the parameter report, and the reset at the start of every call;
// all through mexFunction on the standalone host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/failure.h"
#include "engine/learn/optimal_tree.h"
#include "engine/settings.h"
#include "platform/platform.h"
#include "toolbox/call_limits.h"
#include "gateway/call_arguments.h"
#include "test_support.h"

namespace {

using Make = std::function<CallInputs()>;

// Four training points of two classes on the line and two test points; the
// failing cases below start from it.
CallInputs four_points(const std::vector<double>& labels = {0, 1, 0, 1}, double max_cuts = 2, double mode = 1) {
  // Inputs go in by position: training points, labels, test points, max_cuts, MODE. That fixes the
  // slots that replacing() overwrites, 0 to 4. A matrix has one column per example, so 1 x 4 means
  // DIM 1 with four examples. No option is added here, so a call made from these inputs alone gets
  // past the gateway's checks and fails later for want of a penalty.
  CallInputs in;
  in.add(host::matrix(1, 4, {0.1, 0.3, 0.6, 0.9})).add_row(labels).add(host::matrix(1, 2, {0.5, 0.2}));
  in.add_scalar(max_cuts).add_scalar(mode);
  return in;
}

// The same in three dimensions; max_cuts is left to the caller.
CallInputs three_dims(host::Array max_cuts) {
  // Values are stored column by column, so each run of three equal numbers is one example, for
  // instance (0.1, 0.1, 0.1). The test matrix has three rows as well, since its row count must
  // equal that of the training matrix.
  CallInputs in;
  in.add(host::matrix(3, 4, {0.1, 0.1, 0.1, 0.3, 0.3, 0.3, 0.6, 0.6, 0.6, 0.9, 0.9, 0.9}))
      .add_row({0, 1, 0, 1})
      .add(host::matrix(3, 2, {0.5, 0.5, 0.5, 0.2, 0.2, 0.2}));
  // max_cuts has to be added before MODE, as inputs are told apart by position up to the fifth.
  // The caller may pass one value, a row or a wrong shape.
  in.add(std::move(max_cuts)).add_scalar(1);
  return in;
}

// Two points that one cut along the line separates.
CallInputs two_points(const std::vector<double>& labels = {0, 1}) {
  // The first halving, at 0.5, puts 0.2 (label 0) and 0.7 (label 1) on different sides, so
  // max_cuts 1 is enough for a tree without errors. The three test points are what the report test
  // counts as nb_test.
  CallInputs in;
  in.add(host::matrix(1, 2, {0.2, 0.7})).add_row(labels).add(host::matrix(1, 3, {0.1, 0.5, 1.0}));
  in.add_scalar(1).add_scalar(1);
  return in;
}

// getline drops the newline and yields no extra line after a final one. A leading newline does
// give an empty first line, which the report test expects, and empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Order and duplicates are kept, because the tests compare whole lists such as three equal
// "penalty weight" lines.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(text)) {
    // compare() clips the range to the line's length, so a line shorter than the prefix simply
    // compares unequal and needs no length check.
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  }
  return found;
}

// One call that must end with exactly this message. Inputs are held as a function, so each case
// builds its own arrays when it is run and no case can disturb another.
struct FailingCall {
  const char* what;
  Make make;
  std::string message;
  std::string console;  // what mexPrintf wrote before the failure
};

// Runs a table of FailingCall. Error and console are compared whole, so a trailing newline in a
// message counts as part of it.
void expect_failures(const std::vector<FailingCall>& cases) {
  for (const FailingCall& c : cases) {
    SCOPED_TRACE(c.what);
    const host::CallResult r = c.make().call();
    // An ASSERT leaves the function it stands in, so one case that unexpectedly succeeds ends the
    // rest of its table. The trace above tells which case that was.
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(r.error, c.message);
    EXPECT_EQ(r.console, c.console);
    EXPECT_TRUE(r.outputs.empty());
  }
}

// Each case also breaks every later check, so only the check that runs
// first can give its message.
TEST(GatewayChecks, EachCheckInItsOrder) {
  // The console text that goes with this message gives a zero-based example number and the class,
  // which is the truncated label plus 1. Label -1 on the 4th example therefore prints i = 3 and
  // class = 0, and -2.5 becomes -2 and prints class = -1.
  const std::string class_out = "Train: Class out of bounds\n";
  // Cases follow the order of the checks: number of inputs, odd count, rows of the test matrix,
  // labels, shape of max_cuts, its length, and then the options from left to right. When a check
  // is added or moved, the extra faults built into the neighbouring cases must be adapted, or they
  // stop proving the order.
  expect_failures({
      {"no inputs", [] { return CallInputs(); }, "At least 5 input arguments required", ""},
      {"4 inputs, test rows wrong too",
       [] {
         // Four inputs are also an even number, so this case shows that the minimum count is
         // tested before the odd count.
         CallInputs in;
         in.add(host::matrix(1, 4, {0.1, 0.3, 0.6, 0.9})).add_row({0, 1, 0, -1});
         in.add(host::matrix(2, 1, {0.5, 0.5})).add_scalar(1);
         return in;
       },
       "At least 5 input arguments required", ""},
      {"6 inputs, test rows and a label wrong too",
       [] {
         // Five fixed inputs plus name and value pairs make an odd total; the sixth input here is
         // a name without its value.
         CallInputs in;
         in.add(host::matrix(1, 4, {0.1, 0.3, 0.6, 0.9})).add_row({0, 1, 0, -1});
         in.add(host::matrix(2, 1, {0.5, 0.5})).add_scalar(1).add_scalar(1).add_text("penalty");
         return in;
       },
       "Must have odd number of inputs", ""},
      {"test has 2 rows, training 1; a label and max_cuts wrong too",
       [] {
         // The 3 x 1 max_cuts would fail its shape check and the label -1 the class check, yet the
         // row counts, 2 against 1, are compared before both.
         CallInputs in;
         in.add(host::matrix(1, 4, {0.1, 0.3, 0.6, 0.9})).add_row({0, 1, 0, -1});
         in.add(host::matrix(2, 1, {0.5, 0.5})).add(host::matrix(3, 1, {1, 1, 1})).add_scalar(1);
         return in;
       },
       "Train and test dimensions disagree\n", ""},
      {"0 x 0 test input with DIM 1",
       [] {
         // An empty test set must still have DIM rows. 0 x 0 has none and is refused, while the 1
         // x 0 matrix used further down is accepted.
         CallInputs in;
         in.add(host::matrix(1, 4, {0.1, 0.3, 0.6, 0.9})).add_row({0, 1, 0, 1});
         in.add(host::matrix(0, 0, {})).add_scalar(1).add_scalar(1);
         return in;
       },
       "Train and test dimensions disagree\n", ""},
      {"label -1 on the 4th example; max_cuts and an option name wrong too",
       [] {
         // Seven inputs pass both count checks and the test matrix has the right single row, which
         // leaves the label as the first fault met.
         CallInputs in;
         in.add(host::matrix(1, 4, {0.1, 0.3, 0.6, 0.9})).add_row({0, 1, 0, -1});
         in.add(host::matrix(1, 1, {0.5})).add(host::matrix(3, 1, {1, 1, 1})).add_scalar(1);
         in.add_scalar(7).add_scalar(1);
         return in;
       },
       class_out, "i = 3\nclass = 0\n"},
      {"label -1 on the 1st example", [] { return four_points({-1, 1, 0, 1}); }, class_out, "i = 0\nclass = 0\n"},
      {"label -2.5 truncates to -2, class -1", [] { return four_points({0, -2.5, 0, 1}); }, class_out,
       "i = 1\nclass = -1\n"},
      {"max_cuts 3 x 1 with DIM 3; an option name wrong too",
       [] {
         // Three values would match DIM 3 in number, but they stand in a column. The shape is
         // tested before the length, so the message is about the row vector.
         CallInputs in = three_dims(host::matrix(3, 1, {2, 2, 2}));
         in.add_scalar(7).add_scalar(1);
         return in;
       },
       "max_cuts must be a row vector", ""},
      {"max_cuts 2 x 2 with DIM 1",
       [] {
         // Two rows are refused for DIM 1 too: the shape rule does not depend on the dimension.
         CallInputs in;
         in.add(host::matrix(1, 4, {0.1, 0.3, 0.6, 0.9})).add_row({0, 1, 0, 1});
         in.add(host::matrix(1, 1, {0.5})).add(host::matrix(2, 2, {1, 1, 1, 1})).add_scalar(1);
         return in;
       },
       "max_cuts must be a row vector", ""},
      {"max_cuts 1 x 2 with DIM 3; an option name wrong too",
       [] {
         // A row must hold one value or one per dimension. Two values for DIM 3 are neither.
         CallInputs in = three_dims(host::row({2, 2}));
         in.add_scalar(7).add_scalar(1);
         return in;
       },
       "max_cuts invalid", ""},
      {"max_cuts 1 x 2 with DIM 1",
       [] {
         // With DIM 1 the two permitted lengths are the same, one, and a surplus value is refused
         // rather than ignored.
         CallInputs in;
         in.add(host::matrix(1, 4, {0.1, 0.3, 0.6, 0.9})).add_row({0, 1, 0, 1});
         in.add(host::matrix(1, 1, {0.5})).add_row({1, 1}).add_scalar(1);
         return in;
       },
       "max_cuts invalid", ""},
      {"option name a number; an unknown name after it",
       [] {
         // Input 6, counted from one, is the first place for an option name. The number there
         // stops the pass over the options before "foo" is looked up.
         CallInputs in = four_points();
         in.add_scalar(1).add_scalar(1).add_text("foo").add_scalar(1);
         return in;
       },
       "Even inputs from the 6th onward must be strings", ""},
      {"option name a row of numbers",
       [] {
         // A row of several numbers is no more a string than the single number of the case before.
         CallInputs in = four_points();
         in.add_row({112, 101, 110}).add_scalar(1);
         return in;
       },
       "Even inputs from the 6th onward must be strings", ""},
      {"pen_wt with no penalty; an unknown name after it",
       [] {
         // Every call starts with penalty 0, which stands for "not set". pen_wt needs the penalty
         // at once, because the penalty decides where the weights are stored.
         CallInputs in = four_points();
         in.add_text("pen_wt").add_scalar(1).add_text("foo").add_scalar(1);
         return in;
       },
       "Please define penalty before pen_wt", ""},
      {"pen_wt before penalty",
       [] {
         // The pairs are handled in one pass from left to right, so a penalty that comes later in
         // the same call does not help the pen_wt before it.
         CallInputs in = four_points();
         in.add_text("pen_wt").add_scalar(1).add_text("penalty").add_scalar(2);
         return in;
       },
       "Please define penalty before pen_wt", ""},
      {"penalty 0.9 truncates to 0, then pen_wt",
       [] {
         // Truncation happens before the value is stored, so 0.9 becomes 0 and cannot be told from
         // a penalty that was not given.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(0.9).add_text("pen_wt").add_scalar(1);
         return in;
       },
       "Please define penalty before pen_wt", ""},
      {"penalty 5, then pen_wt",
       [] {
         // The range of the penalty is tested when pen_wt is read, not when the penalty itself is.
         // A bad penalty with no pen_wt gets through the options and is refused later, as
         // NegativePenaltyTruncatesTowardZero shows.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(5).add_text("pen_wt").add_scalar(1).add_text("foo").add_scalar(1);
         return in;
       },
       "PENALTY variable invalid", ""},
      {"penalty -1, then pen_wt",
       [] {
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(-1).add_text("pen_wt").add_scalar(1);
         return in;
       },
       "PENALTY variable invalid", ""},
      {"penalty 2, pen_wt of 3 values with NB_C 2; an unknown name after it",
       [] {
         // Labels 0 and 1 give NB_C 2, so one or two weights would do. Three are refused before
         // "foo" is reached.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(2).add_text("pen_wt").add_row({1, 2, 3}).add_text("foo").add_scalar(1);
         return in;
       },
       "Number of penalty weights must be 1 or number of classes", ""},
      {"penalty 3, pen_wt 1 x 0",
       [] {
         // A 1 x 0 array has zero columns, which is neither 1 nor NB_C, so an empty value falls
         // under the same count rule.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(3).add_text("pen_wt").add(host::matrix(1, 0, {}));
         return in;
       },
       "Number of penalty weights must be 1 or number of classes", ""},
      {"penalty 4 with MODE 1; an unknown name after it",
       [] {
         // Unlike the range, the tie between penalty 4 and MODE is tested as soon as the penalty
         // is read. It can be, because MODE is a fixed input and already known.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(4).add_text("foo").add_scalar(1);
         return in;
       },
       "PENALTY = 4 only valid when MODE == 3", ""},
      {"penalty 4.5 with MODE 2",
       [] {
         // 4.5 is truncated to 4 first and then compared, and MODE 2 is refused just as MODE 1 is.
         CallInputs in = four_points({0, 1, 0, 1}, 2, 2);
         in.add_text("penalty").add_scalar(4.5);
         return in;
       },
       "PENALTY = 4 only valid when MODE == 3", ""},
      {"costs of 3 values for 4 examples; an unknown name after it",
       [] {
         CallInputs in = four_points();
         in.add_text("costs").add_row({0.25, 0.25, 0.25}).add_text("foo").add_scalar(1);
         return in;
       },
       "Number of costs must equal number of training examples", ""},
      {"costs as a 4 x 1 column",
       [] {
         // Four values are there, but in one column. The number of columns is what must equal
         // nb_train, which is also why a 2 x 4 matrix is accepted in
         // CostsReplaceTheDefaultWeights.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(1).add_text("costs").add(host::matrix(4, 1, {0.25, 0.25, 0.25, 0.25}));
         return in;
       },
       "Number of costs must equal number of training examples", ""},
      {"costs of 5 values",
       [] {
         // Too many costs are refused too, whereas surplus labels are left unread.
         CallInputs in = four_points();
         in.add_text("costs").add_row({0.2, 0.2, 0.2, 0.2, 0.2});
         return in;
       },
       "Number of costs must equal number of training examples", ""},
  });
}

TEST(GatewayChecks, NamesMustMatchAKeyExactly) {
  // The length is given because the constructor would otherwise stop at the NUL: 7 letters, the
  // NUL and 4 more characters make 12.
  const std::string with_nul("penalty\0junk", 12);  // matched whole, not up to the NUL
  // The names differ from real keys by case, by a blank before or after, by being cut short or
  // extended, or by an embedded NUL. A lookup that ignores case, trims, matches prefixes or
  // compares C strings would let at least one of them through.
  for (const std::string& name : {std::string("foo"), std::string("Penalty"), std::string("PENALTY"),
                                  std::string("penalty "), std::string(" penalty"), std::string("pen"),
                                  std::string("cst_pen2"), std::string("costs_"), std::string(""),
                                  std::string("expermode\t"), with_nul, std::string("cst_pen\0", 8)}) {
    SCOPED_TRACE("name \"" + name + "\"");
    CallInputs in = four_points();
    // A valid penalty comes first so that the name under test is the one fault in the call.
    in.add_text("penalty").add_scalar(1).add_text(name).add_scalar(1);
    const host::CallResult r = in.call();
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Unknown Parameter");
  }
}

// The options are checked pair by pair: the first failing pair gives the
// message, whichever check the later one would fail.
TEST(GatewayChecks, AnEarlierPairHidesALaterOne) {
  // Turns a function that appends options into a Make. The inner lambda takes its copy of options
  // by value, since it is run long after with() has returned.
  auto with = [](std::function<void(CallInputs&)> options) {
    return [options] {
      CallInputs in = four_points();
      options(in);
      return in;
    };
  };
  // The first four cases are two pairs of faults, each given in both orders. The message changes
  // with the order, which a fixed priority among the checks could not produce.
  expect_failures({
      {"unknown, then pen_wt without penalty",
       with([](CallInputs& in) { in.add_text("foo").add_scalar(1).add_text("pen_wt").add_scalar(1); }),
       "Unknown Parameter", ""},
      {"pen_wt without penalty, then unknown",
       with([](CallInputs& in) { in.add_text("pen_wt").add_scalar(1).add_text("foo").add_scalar(1); }),
       "Please define penalty before pen_wt", ""},
      {"penalty 4 in MODE 1, then wrong costs",
       with([](CallInputs& in) { in.add_text("penalty").add_scalar(4).add_text("costs").add_scalar(1); }),
       "PENALTY = 4 only valid when MODE == 3", ""},
      {"wrong costs, then penalty 4 in MODE 1",
       with([](CallInputs& in) { in.add_text("costs").add_scalar(1).add_text("penalty").add_scalar(4); }),
       "Number of costs must equal number of training examples", ""},
      {"non-string name, then penalty 4 in MODE 1",
       with([](CallInputs& in) { in.add_scalar(1).add_scalar(1).add_text("penalty").add_scalar(4); }),
       "Even inputs from the 6th onward must be strings", ""},
      {"wrong pen_wt count, then a non-string name",
       with([](CallInputs& in) {
         in.add_text("penalty").add_scalar(2).add_text("pen_wt").add_row({1, 2, 3}).add_scalar(1).add_scalar(1);
       }),
       "Number of penalty weights must be 1 or number of classes", ""},
  });
}

// Checks beyond the fixed messages: bad values end the call with a message
// that names the input.
struct RefusedCall {
  // Here the message is searched for fragments instead of compared whole, so the wording between
  // the fragments may change, but the name of the input and the rule it broke may not.
  const char* what;
  Make make;
  std::vector<std::string> parts;  // each must appear in the message
};

// The four-point call with one option (after "penalty" 1, which "pen_wt"
// needs).
Make with_option(const char* name, std::function<host::Array()> value) {
  // The value comes from a function so that the array is built anew with each call. The name is
  // kept as a bare pointer, which is sound for the string literals passed here.
  return [name, value] {
    CallInputs in = four_points();
    // Without this pair pen_wt would fail for want of a penalty, and options that are accepted
    // would still end in the late penalty error. For "penalty" itself it is left out, so that the
    // value under test is the one penalty in the call.
    if (std::string(name) != "penalty") in.add_text("penalty").add_scalar(1);
    in.add_text(name).add(value());
    return in;
  };
}

// The four-point call with one of its inputs replaced.
Make replacing(std::size_t slot, std::function<host::Array()> value) {
  // Slots count from zero while the messages count inputs from one: slot 3 is "Input 4
  // (max_cuts)". The penalty lets a call whose replaced value is acceptable run to its end, which
  // AcceptsTheBoundaryValues relies on.
  return [slot, value] {
    CallInputs in = four_points();
    in.arrays[slot] = value();
    in.add_text("penalty").add_scalar(1);
    return in;
  };
}

// The labels are slot 1. Any number of them can be given, so a list shorter than the four training
// points can be tried too.
Make labels(std::vector<double> values) { return replacing(1, [values] { return host::row(values); }); }

TEST(GatewayChecks, RefusesBadValuesNamingTheInput) {
  // The type is tested before the values: complex, sparse, char and int32 arrays are all refused,
  // even where their contents would convert.
  const std::string not_double = "must be a real, non-sparse double array";
  // The range is tested on the double, before truncation, since converting NaN, an infinity or 3e9
  // to a 32-bit integer is undefined. Label -1e10 therefore gets this message and not the one for
  // a class out of bounds.
  const std::string int_range = "must be a finite number within the 32-bit integer range";
  // This range applies to the truncated limit: 17.5 becomes 17 and is refused, while 16.9 becomes
  // 16 and is accepted in a later test.
  const std::string cut_range = "cut limits must lie in 0..16";
  // Two ways of counting appear in the messages: examples from zero ("label of example 2" is the
  // third) and entries of an option's value from one ("entry 1" is the cost of example 0). Label
  // 2^31 - 1 fits the integer range but meets the separate upper limit, 32766. Costs of 0 x 4 have
  // the right number of columns, so it is the count of values that catches them.
  const std::vector<RefusedCall> cases = {
      {"complex training points", replacing(0, [] { return host::complex_matrix(1, 4); }),
       {"Input 1 (training points)", not_double}},
      {"sparse training points", replacing(0, [] { return host::sparse_matrix(1, 4); }),
       {"Input 1 (training points)", not_double}},
      {"char labels", replacing(1, [] { return host::text("0101"); }), {"Input 2 (training labels)", not_double}},
      {"int32 labels", replacing(1, [] { return host::int32_matrix(1, 4); }), {"Input 2 (training labels)", not_double}},
      {"sparse test points", replacing(2, [] { return host::sparse_matrix(1, 2); }),
       {"Input 3 (test points)", not_double}},
      {"int32 max_cuts", replacing(3, [] { return host::int32_matrix(1, 1); }), {"Input 4 (max_cuts)", not_double}},
      {"complex max_cuts", replacing(3, [] { return host::complex_matrix(1, 1); }), {"Input 4 (max_cuts)", not_double}},
      {"char MODE", replacing(4, [] { return host::text("1"); }), {"Input 5 (MODE)", not_double}},
      {"empty MODE", replacing(4, [] { return host::matrix(1, 0, {}); }), {"Input 5 (MODE)", "at least 1 value"}},
      {"complex cst_pen", with_option("cst_pen", [] { return host::complex_matrix(1, 1); }),
       {"option \"cst_pen\"", not_double}},
      {"empty cst_pen", with_option("cst_pen", [] { return host::matrix(1, 0, {}); }),
       {"option \"cst_pen\"", "at least 1 value"}},
      {"sparse pen_wt", with_option("pen_wt", [] { return host::sparse_matrix(1, 1); }),
       {"option \"pen_wt\"", not_double}},
      {"int32 expermode", with_option("expermode", [] { return host::int32_matrix(1, 1); }),
       {"option \"expermode\"", not_double}},
      {"NaN expermode", with_option("expermode", [] { return host::scalar(std::nan("")); }),
       {"option \"expermode\"", int_range}},
      {"char penalty", with_option("penalty", [] { return host::text("1"); }), {"option \"penalty\"", not_double}},
      {"penalty 3e9", with_option("penalty", [] { return host::scalar(3e9); }), {"option \"penalty\"", int_range}},
      {"complex costs", with_option("costs", [] { return host::complex_matrix(1, 4); }),
       {"option \"costs\"", not_double}},
      {"costs 0 x 4", with_option("costs", [] { return host::matrix(0, 4, {}); }),
       {"option \"costs\"", "at least 4 values"}},
      {"3 labels for 4 examples", labels({0, 1, 0}), {"Input 2 (training labels)", "at least 4 values"}},
      {"NaN label", labels({0, 1, std::nan(""), 1}), {"label of example 2", int_range}},
      {"Inf label", labels({0, 1, 0, HUGE_VAL}), {"label of example 3", int_range}},
      {"-Inf label", labels({-HUGE_VAL, 1, 0, 1}), {"label of example 0", int_range}},
      {"label 1e10", labels({0, 1e10, 0, 1}), {"label of example 1", int_range}},
      {"label 2^31", labels({0, 2147483648.0, 0, 1}), {"label of example 1", int_range}},
      {"label -1e10", labels({0, 1, -1e10, 1}), {"label of example 2", int_range}},
      {"label 32767", labels({0, 32767, 0, 1}), {"label of example 1", "must not exceed 32766"}},
      {"label 2^31 - 1", labels({0, 1, 0, 2147483647.0}), {"label of example 3", "must not exceed 32766"}},
      {"max_cuts -1", replacing(3, [] { return host::scalar(-1); }), {"Input 4 (max_cuts)", cut_range}},
      {"max_cuts 17", replacing(3, [] { return host::scalar(17); }), {"Input 4 (max_cuts)", cut_range}},
      {"max_cuts 17.5", replacing(3, [] { return host::scalar(17.5); }), {"Input 4 (max_cuts)", cut_range}},
      {"max_cuts NaN", replacing(3, [] { return host::scalar(std::nan("")); }), {"Input 4 (max_cuts)", int_range}},
      {"max_cuts 0 x 1", replacing(3, [] { return host::matrix(0, 1, {}); }), {"Input 4 (max_cuts)", "at least 1 value"}},
      {"MODE NaN", replacing(4, [] { return host::scalar(std::nan("")); }), {"Input 5 (MODE)", int_range}},
      {"MODE -Inf", replacing(4, [] { return host::scalar(-HUGE_VAL); }), {"Input 5 (MODE)", int_range}},
      {"training coordinate NaN", replacing(0, [] { return host::matrix(1, 4, {0.1, 0.3, std::nan(""), 0.9}); }),
       {"Input 1 (training points)", "example 2", "[0, 1]"}},
      {"training coordinate -0.1", replacing(0, [] { return host::matrix(1, 4, {0.1, -0.1, 0.6, 0.9}); }),
       {"Input 1 (training points)", "example 1", "[0, 1]"}},
      {"training coordinate 1.5", replacing(0, [] { return host::matrix(1, 4, {0.1, 0.3, 0.6, 1.5}); }),
       {"Input 1 (training points)", "example 3", "[0, 1]"}},
      {"test coordinate NaN", replacing(2, [] { return host::matrix(1, 2, {0.5, std::nan("")}); }),
       {"Input 3 (test points)", "example 1", "NaN"}},
      {"NaN cst_pen", with_option("cst_pen", [] { return host::scalar(std::nan("")); }),
       {"The value of option \"cst_pen\" is NaN; it must be finite"}},
      {"Inf pen_wt under penalty 1", with_option("pen_wt", [] { return host::scalar(HUGE_VAL); }),
       {"The value of option \"pen_wt\" is Inf; it must be finite"}},
      {"-Inf pen_wt under penalty 2",
       [] {
         // A single value is reported without an entry number; the next case has two values and
         // names the entry.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(2).add_text("pen_wt").add_scalar(-HUGE_VAL);
         return in;
       },
       {"The value of option \"pen_wt\" is -Inf; it must be finite"}},
      {"a NaN among the pen_wt of each class",
       [] {
         // Two weights match NB_C 2, so the count is right and the check for finite values is
         // reached.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(2).add_text("pen_wt").add_row({0.1, std::nan("")});
         return in;
       },
       {"The value of option \"pen_wt\", entry 2, is NaN; it must be finite"}},
      {"NaN cost of example 0", with_option("costs", [] { return host::row({std::nan(""), 1, 1, 1}); }),
       {"The value of option \"costs\", entry 1, is NaN; it must be finite"}},
      {"Inf cost of example 3", with_option("costs", [] { return host::row({0.25, 0.25, 0.25, HUGE_VAL}); }),
       {"The value of option \"costs\", entry 4, is Inf"}},
      {"penalty 2 without pen_wt",
       [] {
         // Penalty 2 works with a weight for each class, and there is no default for them, so the
         // call must end with a message that names pen_wt.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(2);
         return in;
       },
       {"pen_wt"}},
      {"penalty 3 without pen_wt",
       [] {
         // cst_pen does not stand in for the class weights that penalty 3 needs.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(3).add_text("cst_pen").add_scalar(0.1);
         return in;
       },
       {"pen_wt"}},
      {"penalty 4 in MODE 3 without pen_wt",
       [] {
         // MODE 3 makes penalty 4 legal, so the call gets past the MODE check and the missing
         // weights are what stops it.
         CallInputs in = four_points({0, 1, 0, 1}, 2, 3);
         in.add_text("penalty").add_scalar(4);
         return in;
       },
       {"pen_wt"}},
      {"pen_wt read under penalty 1, then penalty 2",
       [] {
         // Under penalty 1 pen_wt sets cst_pen and EMPTY_PEN but no class weights. The change to
         // penalty 2 does not read it again, so the weights count as missing.
         CallInputs in = four_points();
         in.add_text("penalty").add_scalar(1).add_text("pen_wt").add_scalar(0.5).add_text("penalty").add_scalar(2);
         return in;
       },
       {"pen_wt"}},
  };
  for (const RefusedCall& c : cases) {
    SCOPED_TRACE(c.what);
    const host::CallResult r = c.make().call();
    ASSERT_TRUE(r.failed);
    // Every fragment is looked for even when one is absent, and the full message is printed with
    // each miss.
    for (const std::string& part : c.parts) EXPECT_NE(r.error.find(part), std::string::npos) << r.error;
    EXPECT_TRUE(r.outputs.empty());
  }
}

TEST(GatewayChecks, ATrainingCoordinateInDimensionOneIsNamed) {
  CallInputs in;
  // Column by column the examples are (0.1, 0.2) and (0.3, 1.25), so the value outside [0, 1]
  // belongs to example 1, dimension 1, both counted from zero. The 2 x 0 test matrix has the two
  // rows that DIM asks for.
  in.add(host::matrix(2, 2, {0.1, 0.2, 0.3, 1.25})).add_row({0, 1}).add(host::matrix(2, 0, {}));
  in.add_scalar(1).add_scalar(1).add_text("penalty").add_scalar(1);
  const host::CallResult r = in.call();
  ASSERT_TRUE(r.failed);
  EXPECT_NE(r.error.find("example 1"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("dimension 1"), std::string::npos) << r.error;
}

// The training set may be empty up to the parameter report; learning is not
// started without a point.
TEST(GatewayChecks, EmptyTrainingSetFailsAfterTheReport) {
  CallInputs in;
  // A 1 x 0 matrix has DIM 1 and no examples, so the rows agree and there is no label to refuse.
  in.add(host::matrix(1, 0, {})).add(host::matrix(1, 0, {})).add(host::matrix(1, 0, {}));
  // expermode 2 turns the report on; without it the console could not show how far the call got.
  in.add_scalar(1).add_scalar(1).add_text("penalty").add_scalar(1).add_text("expermode").add_scalar(2);
  const host::CallResult r = in.call();
  ASSERT_TRUE(r.failed);
  EXPECT_NE(r.error.find("Input 1 (training points)"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("no columns"), std::string::npos) << r.error;
  EXPECT_NE(r.console.find("nb_train: 0\n"), std::string::npos) << r.console;
  // Learning prints "depth:" lines in this mode, so their absence shows that it did not begin.
  EXPECT_EQ(r.console.find("depth:"), std::string::npos) << r.console;
}

TEST(GatewayChecks, AtMostSixResultsAndOnlyTheSlotsOffered) {
  // The same inputs serve the call that asks for too many results and the four valid calls after
  // it, so the number of results is the one thing that differs.
  CallInputs in = two_points();
  in.add_text("penalty").add_scalar(1);
  const host::CallResult seven = in.call(7);
  ASSERT_TRUE(seven.failed);
  EXPECT_NE(seven.error.find("at most 6"), std::string::npos) << seven.error;

  // Zero is a count of its own: a MEX function may fill the first slot even when no result is
  // assigned, and one output is expected then.
  for (int nlhs : {0, 1, 3, 6}) {
    SCOPED_TRACE("nlhs " + std::to_string(nlhs));
    const host::CallResult r = in.call(nlhs);
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.outputs.size(), static_cast<std::size_t>(nlhs > 0 ? nlhs : 1));
    // The first result holds the predicted label of each training point, the second those of the
    // test points, and the third the errors, overall and by class.
    EXPECT_EQ(r.outputs[0].values, (std::vector<double>{0, 1}));
  }
}

// Values at the edges of what is accepted.
TEST(GatewayChecks, AcceptsTheBoundaryValues) {
  // These calls have to run to their end, so each of them carries a penalty.
  const std::vector<std::pair<const char*, Make>> cases = {
      {"label 32766",
       [] {
         // The largest label accepted makes 32767 classes. One point, no cut and no test points
         // keep the call small in spite of that.
         CallInputs in;
         in.add(host::matrix(1, 1, {0.5})).add_scalar(32766).add(host::matrix(1, 0, {}));
         in.add_scalar(0).add_scalar(1).add_text("penalty").add_scalar(1);
         return in;
       }},
      {"max_cuts 16.9", replacing(3, [] { return host::scalar(16.9); })},
      {"max_cuts -0.5 truncates to 0", replacing(3, [] { return host::scalar(-0.5); })},
      {"max_cuts row 0 16 5 with DIM 3",
       [] {
         // Both ends of the range, 0 and 16, stand in one row, so each limit is accepted for
         // itself and not only as a single value.
         CallInputs in = three_dims(host::row({0, 16, 5}));
         in.add_text("penalty").add_scalar(1);
         return in;
       }},
      {"training coordinates 0 and 1", replacing(0, [] { return host::matrix(1, 4, {0.0, 1.0, 0.0, 1.0}); })},
      {"negative cst_pen", with_option("cst_pen", [] { return host::scalar(-0.5); })},
      {"negative pen_wt", with_option("pen_wt", [] { return host::scalar(-1e300); })},
      {"negative costs", with_option("costs", [] { return host::row({-1, 0, 0.5, 1e300}); })},
      {"labels as a 2 x 2 matrix", replacing(1, [] { return host::matrix(2, 2, {0, 1, 0, 1}); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const host::CallResult r = c.second().call();
    EXPECT_FALSE(r.failed) << r.error;
  }
  // This takes whatever case is last in the table, so the 2 x 2 labels must stay there. Read in
  // storage order they are 0, 1, 0, 1, whose largest label 1 gives two classes.
  EXPECT_EQ(settings_of(cases.back().second()).NB_C, 2);  // the last case's labels, read in storage order
}

// Test coordinates outside the cube count as its nearest face; 1.0 lies in
// the upper half.
TEST(GatewayChecks, TestCoordinatesAreClamped) {
  CallInputs in = two_points();
  // Slot 2 holds the test points. -5 and -Inf count as 0 and 7 counts as 1. An infinity is
  // accepted here although NaN is refused, because clamping gives it a definite place.
  in.arrays[2] = host::matrix(1, 5, {-5, 7, 1.0, 0.0, -HUGE_VAL});
  in.add_text("penalty").add_scalar(1);
  const host::CallResult r = in.call();
  ASSERT_FALSE(r.failed) << r.error;
  // The cut at 0.5 leaves label 0 below and label 1 above: -5, 0.0 and -Inf go to the lower half,
  // 7 and 1.0 to the upper.
  EXPECT_EQ(r.outputs[1].values, (std::vector<double>{0, 1, 1, 0, 0}));
}

// --- What the options set ------------------------------------------------

struct OptionCase {
  // Options to append to the four-point call and the settings expected after them. An option that
  // a case leaves out is expected at its reset value: 0.0 for both penalties and 1 for exper_mode.
  const char* what;
  std::function<void(CallInputs&)> options;
  int32_t penalty;
  double cst_pen;
  double empty_pen;
  int32_t exper_mode;
};

TEST(GatewayOptions, LaterOptionsOverrideAndPenWtSetsBothUnderPenaltyOne) {
  const std::vector<OptionCase> cases = {
      {"cst_pen twice", [](CallInputs& in) {
         // Each pair simply overwrites its setting, so 0.3 remains. cst_pen does not touch
         // EMPTY_PEN, which stays 0.0.
         in.add_text("penalty").add_scalar(1).add_text("cst_pen").add_scalar(0.1).add_text("cst_pen").add_scalar(0.3);
       }, 1, 0.3, 0.0, 1},
      {"penalty twice", [](CallInputs& in) {
         // Penalty 2 would need class weights, but what counts is the penalty left at the end of
         // the options, and penalty 1 needs none.
         in.add_text("penalty").add_scalar(2).add_text("penalty").add_scalar(1);
       }, 1, 0.0, 0.0, 1},
      {"expermode twice", [](CallInputs& in) {
         in.add_text("penalty").add_scalar(1).add_text("expermode").add_scalar(2).add_text("expermode").add_scalar(1);
       }, 1, 0.0, 0.0, 1},
      {"pen_wt twice", [](CallInputs& in) {
         in.add_text("penalty").add_scalar(1).add_text("pen_wt").add_scalar(0.2).add_text("pen_wt").add_scalar(0.4);
       }, 1, 0.4, 0.4, 1},
      {"cst_pen after pen_wt", [](CallInputs& in) {
         // pen_wt sets both values to 0.2; the cst_pen after it changes its own to 0.7 and leaves
         // EMPTY_PEN at 0.2.
         in.add_text("penalty").add_scalar(1).add_text("pen_wt").add_scalar(0.2).add_text("cst_pen").add_scalar(0.7);
       }, 1, 0.7, 0.2, 1},
      {"cst_pen before pen_wt", [](CallInputs& in) {
         // Unlike pen_wt, cst_pen may come before the penalty. The later pen_wt then replaces its
         // 0.7.
         in.add_text("cst_pen").add_scalar(0.7).add_text("penalty").add_scalar(1).add_text("pen_wt").add_scalar(0.2);
       }, 1, 0.2, 0.2, 1},
      {"cst_pen is not truncated", [](CallInputs& in) {
         // Penalties and modes are cut to integers, but cst_pen is kept as a double, sign
         // included.
         in.add_text("penalty").add_scalar(1).add_text("cst_pen").add_scalar(-0.75);
       }, 1, -0.75, 0.0, 1},
      {"penalty after pen_wt does not read the weights again", [](CallInputs& in) {
         // Read under penalty 2, the 0.5 goes to the class weights. Switching to penalty 1 does
         // not move it, so cst_pen and EMPTY_PEN keep 0.0.
         in.add_text("penalty").add_scalar(2).add_text("pen_wt").add_scalar(0.5).add_text("penalty").add_scalar(1);
       }, 1, 0.0, 0.0, 1},
      {"penalty 3.7 gives 3", [](CallInputs& in) {
         // The weight is read under the truncated penalty 3, so it too goes to the class weights
         // and not to the two constants.
         in.add_text("penalty").add_scalar(3.7).add_text("pen_wt").add_scalar(0.5);
       }, 3, 0.0, 0.0, 1},
      {"expermode 3.9 gives 3", [](CallInputs& in) {
         in.add_text("penalty").add_scalar(1).add_text("expermode").add_scalar(3.9);
       }, 1, 0.0, 0.0, 3},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    CallInputs in = four_points();
    c.options(in);
    // The full call shows that the combination is accepted right through learning; the settings
    // are then examined for the same inputs.
    const host::CallResult r = in.call();
    ASSERT_FALSE(r.failed) << r.error;
    const Settings rp = settings_of(in);
    EXPECT_EQ(rp.PENALTY, c.penalty);
    // Exact comparison is right here, as the option's double is stored without any arithmetic.
    EXPECT_EQ(rp.cst_pen, c.cst_pen);
    EXPECT_EQ(rp.EMPTY_PEN, c.empty_pen);
    EXPECT_EQ(rp.exper_mode, c.exper_mode);
  }
}

// -3.7 truncates toward zero: -3, which only compute_stats refuses.
TEST(GatewayOptions, NegativePenaltyTruncatesTowardZero) {
  CallInputs in = four_points();
  // With no pen_wt the range of the penalty is not tested while the options are read, so -3
  // travels on to compute_stats. Rounding down would have given -4.
  in.add_text("penalty").add_scalar(-3.7);
  const host::CallResult r = in.call();
  ASSERT_TRUE(r.failed);
  EXPECT_EQ(r.error, "PENALTY invalid in compute_stats");
  EXPECT_EQ(settings_of(in).PENALTY, -3);
}

// Under penalty 1 only the first weight is used; more than one column is
// worth a warning on the standard output stream, not on the console.
TEST(GatewayOptions, PenWtUnderPenaltyOne) {
  // An empty warning means that standard output must stay empty for the whole call.
  struct Case {
    const char* what;
    std::function<host::Array()> value;
    std::string warning;
  };
  const std::string warning = "Warning: only one weight needed for constant penalty\n";
  // Columns decide about the warning, not values: 2 x 1 holds two numbers but counts as one
  // weight. In all three cases the first value, 0.2, is the one used.
  const std::vector<Case> cases = {
      {"two values in a row", [] { return host::row({0.2, 0.5}); }, warning},
      {"one value", [] { return host::scalar(0.2); }, ""},
      {"two values in a column", [] { return host::matrix(2, 1, {0.2, 0.5}); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallInputs in = four_points();
    in.add_text("penalty").add_scalar(1).add_text("pen_wt").add(c.value());
    // Only one capture of standard output can be open at a time. It is closed before any assertion
    // that might leave the test, since otherwise it would swallow the output of later tests.
    testing::internal::CaptureStdout();
    const host::CallResult r = in.call();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(out, c.warning);
    EXPECT_EQ(r.console.find("Warning"), std::string::npos);
    EXPECT_EQ(settings_of(in).cst_pen, 0.2);
    EXPECT_EQ(settings_of(in).EMPTY_PEN, 0.2);
  }
}

// Three points, one per class, so that NB_C is 3; MODE 2 and penalty 2 show
// the weights in the parameter report.
TEST(GatewayOptions, PenWtPerClassUnderPenaltyTwo) {
  // The weights are checked through the printed report, which shows three decimals, so 0.25 is
  // expected as "0.250".
  struct Case {
    const char* what;
    std::function<host::Array()> value;
    std::vector<std::string> weights;
  };
  // The number of columns chooses between copying and reading. A 3 x 1 array has NB_C values but
  // one column, so 0.1 is copied three times. A 2 x 3 array has NB_C columns and is read straight
  // through storage, which gives 0.1, 0.9, 0.2 and not its first row 0.1, 0.2, 0.3.
  const std::vector<Case> cases = {
      {"one value gives NB_C copies", [] { return host::scalar(0.25); },
       {"penalty weight: 0.250", "penalty weight: 0.250", "penalty weight: 0.250"}},
      {"NB_C values are used as given", [] { return host::row({0.125, 0.5, 0.375}); },
       {"penalty weight: 0.125", "penalty weight: 0.500", "penalty weight: 0.375"}},
      {"a 3 x 1 column has one column: copies of its first value", [] { return host::matrix(3, 1, {0.1, 0.2, 0.3}); },
       {"penalty weight: 0.100", "penalty weight: 0.100", "penalty weight: 0.100"}},
      {"a 2 x 3 matrix: its first 3 values in storage order",
       [] { return host::matrix(2, 3, {0.1, 0.9, 0.2, 0.8, 0.3, 0.7}); },
       {"penalty weight: 0.100", "penalty weight: 0.900", "penalty weight: 0.200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallInputs in;
    in.add(host::matrix(1, 3, {0.1, 0.4, 0.8})).add_row({0, 1, 2}).add(host::matrix(1, 0, {}));
    // Penalty 2 together with MODE 2 matters here: with MODE 1 the report prints no weight lines
    // for this penalty, as a later test shows.
    in.add_scalar(2).add_scalar(2).add_text("penalty").add_scalar(2).add_text("pen_wt").add(c.value());
    in.add_text("expermode").add_scalar(2);
    const host::CallResult r = in.call();
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(lines_starting(r.console, "NB_C: "), (std::vector<std::string>{"NB_C: 3"}));
    EXPECT_EQ(lines_starting(r.console, "penalty weight: "), c.weights);
  }
}

// --- Classes, weights and cut limits --------------------------------------

TEST(GatewayClasses, ClassesRunUpToTheLargestLabel) {
  CallInputs in;
  // Label 1 does not occur. NB_C is the largest label plus one, so the class in the gap still
  // counts, with no examples.
  in.add(host::matrix(1, 3, {0.1, 0.4, 0.8})).add_row({0, 2, 2}).add(host::matrix(1, 0, {}));
  in.add_scalar(1).add_scalar(1).add_text("penalty").add_scalar(1).add_text("expermode").add_scalar(2);
  const host::CallResult r = in.call();
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(settings_of(in).NB_C, 3);
  // Entry 0 is the total and the classes follow from 1, so label 2 is counted in NB_TRAIN[3].
  EXPECT_EQ(lines_starting(r.console, "NB_TRAIN["),
            (std::vector<std::string>{"NB_TRAIN[0]=3", "NB_TRAIN[1]=1", "NB_TRAIN[2]=0", "NB_TRAIN[3]=2"}));
  // The error vector is laid out the same way, an overall entry and then one for each class, which
  // makes NB_C + 1 = 4.
  EXPECT_EQ(r.outputs[2].values.size(), 4u);
}

// Labels are truncated toward zero: 1.9 is label 1 (class 2), -0.5 is
// label 0 (class 1).
TEST(GatewayClasses, LabelsAreTruncatedTowardZero) {
  struct Case {
    std::vector<double> labels;
    std::vector<double> predictions;
  };
  // -0.5 becomes 0 and is accepted, whereas -1 is refused as out of bounds. The pair 0.99 and 1.01
  // tells truncation from rounding, which would put both in the same class.
  for (const Case& c : std::vector<Case>{{{1.9, 0}, {1, 0}}, {{-0.5, 1}, {0, 1}}, {{0.99, 1.01}, {0, 1}}}) {
    SCOPED_TRACE(::testing::PrintToString(c.labels));
    CallInputs in = two_points(c.labels);
    in.add_text("penalty").add_scalar(1).add_text("expermode").add_scalar(2);
    const host::CallResult r = in.call();
    ASSERT_FALSE(r.failed) << r.error;
    // Predictions come back as labels from zero, although the classes inside are numbered from
    // one.
    EXPECT_EQ(r.outputs[0].values, c.predictions);
    EXPECT_EQ(settings_of(in).NB_C, 2);
    EXPECT_EQ(lines_starting(r.console, "NB_TRAIN["),
              (std::vector<std::string>{"NB_TRAIN[0]=2", "NB_TRAIN[1]=1", "NB_TRAIN[2]=1"}));
  }
}

// Labels beyond the first nb_train values are not read.
TEST(GatewayClasses, OnlyTheFirstNbTrainLabelsCount) {
  // If the fifth label were read, NB_C would be 8 and the error vector would have 9 entries
  // instead of 3.
  CallInputs in = four_points({0, 1, 0, 1, 7});
  in.add_text("penalty").add_scalar(1);
  const host::CallResult r = in.call();
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(settings_of(in).NB_C, 2);
  EXPECT_EQ(r.outputs[2].values.size(), 3u);
}

// With no cut allowed the tree is one leaf, and errors[c] is the summed
// weight of class c whenever c is not the leaf's label: each of the classes
// 2 and 3 holds one example, so its entry is that example's weight.
host::CallResult one_leaf(const std::vector<double>& labels, std::function<void(CallInputs&)> options = nullptr) {
  CallInputs in;
  // All points lie at 0.5, so they would share a cell even if cuts were allowed. The labels and
  // weights alone decide the result.
  in.add(host::matrix(1, labels.size(), std::vector<double>(labels.size(), 0.5))).add_row(labels);
  in.add(host::matrix(1, 0, {}));
  // Penalty 1 with cst_pen at its default 0 adds nothing to the costs, so the errors are plain
  // sums of weights.
  in.add_scalar(0).add_scalar(1).add_text("penalty").add_scalar(1);
  // An empty std::function converts to false, which makes the default argument mean "no further
  // options".
  if (options) options(in);
  return in.call();
}

TEST(GatewayWeights, DefaultWeightIsOneOverNbTrain) {
  // Examples 2 and 3 alone in their classes, then examples 0 and 1.
  for (const std::vector<double>& labels : {std::vector<double>{0, 0, 1, 2}, std::vector<double>{1, 2, 0, 0}}) {
    SCOPED_TRACE(::testing::PrintToString(labels));
    const host::CallResult r = one_leaf(labels);
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.outputs[0].values, (std::vector<double>{0, 0, 0, 0}));
    // Each example weighs 1/4. Class 1 holds two and gives the leaf its label, so its own entry is
    // 0; classes 2 and 3 lose 0.25 each, 0.5 in all.
    EXPECT_EQ(r.outputs[2].values, (std::vector<double>{0.5, 0, 0.25, 0.25}));
  }
  // Three examples: 1.0 / 3 each, exactly.
  const host::CallResult r = one_leaf({0, 1, 2});
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs[2].values.size(), 4u);
  // Each class holds one example, so its entry is a single weight with no sum that could round,
  // and equality to the last bit can be asked for. Both entries are non-zero, so the three-way tie
  // went to class 1.
  EXPECT_EQ(r.outputs[2].values[2], 1.0 / 3);
  EXPECT_EQ(r.outputs[2].values[3], 1.0 / 3);
}

TEST(GatewayWeights, CostsReplaceTheDefaultWeights) {
  const std::vector<double> labels{0, 0, 1, 2};
  struct Case {
    const char* what;
    std::function<void(CallInputs&)> options;
  };
  // The 2 x 4 matrix passes because it has four columns, and its first four stored values are
  // used; had one of the nines been read, the sums below would differ. In the last case the first
  // costs are all equal and would leave class 1 as the label.
  const std::vector<Case> cases = {
      {"a row", [](CallInputs& in) { in.add_text("costs").add_row({0.5, 0.25, 0.125, 2}); }},
      {"a 2 x 4 matrix, read in storage order",
       [](CallInputs& in) { in.add_text("costs").add(host::matrix(2, 4, {0.5, 0.25, 0.125, 2, 9, 9, 9, 9})); }},
      {"the last of two", [](CallInputs& in) {
         in.add_text("costs").add_row({1, 1, 1, 1}).add_text("costs").add_row({0.5, 0.25, 0.125, 2});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const host::CallResult r = one_leaf(labels, c.options);
    ASSERT_FALSE(r.failed) << r.error;
    // Class 3 (weight 2) outweighs class 1 (0.75) and class 2 (0.125).
    EXPECT_EQ(r.outputs[0].values, (std::vector<double>{2, 2, 2, 2}));
    // The leaf takes class 3, so classes 1 and 2 are lost: 0.75 + 0.125 = 0.875. These weights are
    // exact in binary, so the sums are too.
    EXPECT_EQ(r.outputs[2].values, (std::vector<double>{0.875, 0.75, 0.125, 0}));
  }
}

// Two points that differ only along dimension d: 0.1 and 0.3 are apart after
// two halvings, 0.1 and 0.2 only after three.
host::CallResult apart_along(std::size_t d, double second, host::Array max_cuts) {
  // Column by column, entry d belongs to the first point and entry 3 + d to the second. Every
  // other coordinate is 0.5 in both, so cuts along the other dimensions cannot separate them.
  // Quarters put 0.1 in [0, 0.25) and 0.3 in [0.25, 0.5); 0.1 and 0.2 part only at the eighth,
  // 0.125.
  std::vector<double> coords(6, 0.5);
  coords[d] = 0.1;
  coords[3 + d] = second;
  CallInputs in;
  in.add(host::matrix(3, 2, coords)).add_row({0, 1}).add(host::matrix(3, 0, {}));
  in.add(std::move(max_cuts)).add_scalar(1).add_text("penalty").add_scalar(1);
  return in.call();
}

TEST(GatewayCuts, OneValueTruncatedServesEveryDimension) {
  // Every dimension is tried in turn, so a limit applied to the first one alone would be noticed.
  for (std::size_t d = 0; d < 3; ++d) {
    SCOPED_TRACE("dimension " + std::to_string(d));
    // 2.9 must act as 2. The case after it shows that it does not act as 3, because 0.1 and 0.2
    // would then be separated.
    const host::CallResult two = apart_along(d, 0.3, host::scalar(2.9));
    ASSERT_FALSE(two.failed) << two.error;
    EXPECT_EQ(two.outputs[0].values, (std::vector<double>{0, 1}));
    EXPECT_EQ(two.outputs[2].values[0], 0.0);

    const host::CallResult three_needed = apart_along(d, 0.2, host::scalar(2.9));
    ASSERT_FALSE(three_needed.failed) << three_needed.error;
    // Both points stay in one leaf, one of them is wrong, and each weighs 1/2.
    EXPECT_EQ(three_needed.outputs[2].values[0], 0.5);

    // The fixture's control: three cuts do separate them.
    const host::CallResult three = apart_along(d, 0.2, host::scalar(3));
    ASSERT_FALSE(three.failed) << three.error;
    EXPECT_EQ(three.outputs[2].values[0], 0.0);
  }
}

TEST(GatewayCuts, ARowGivesOneLimitPerDimension) {
  // Limits 1, 2.9 -> 2, 3: only dimensions 1 and 2 separate 0.1 from 0.3.
  const std::vector<double> expected_error{0.5, 0.0, 0.0};
  for (std::size_t d = 0; d < 3; ++d) {
    SCOPED_TRACE("dimension " + std::to_string(d));
    const host::CallResult r = apart_along(d, 0.3, host::row({1, 2.9, 3}));
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.outputs[2].values[0], expected_error[d]);
  }
  // And 0.1 from 0.2 only along dimension 2.
  for (std::size_t d = 0; d < 3; ++d) {
    // This pair needs three halvings. Dimension 2 has limit 3, while the 2.9 of dimension 1 counts
    // as 2 and is not enough.
    const host::CallResult r = apart_along(d, 0.2, host::row({1, 2.9, 3}));
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.outputs[2].values[0], d == 2 ? 0.0 : 0.5) << "dimension " << d;
  }
}

// --- The parameter report ---------------------------------------------------

// The console up to the first line learning prints.
std::vector<std::string> report_lines(const std::string& console) {
  // Collects lines until learning's first one, recognised by six blanks and "depth:", 12
  // characters in all.
  std::vector<std::string> report;
  for (const std::string& line : lines_of(console)) {
    if (line.compare(0, 12, "      depth:") == 0) return report;
    report.push_back(line);
  }
  // Without a learning line the end of the report cannot be told, so that is a failure of its own.
  // The calls given to this helper must therefore use an expermode other than 1.
  ADD_FAILURE() << "no learning line in:\n" << console;
  return report;
}

TEST(GatewayReport, ParameterReportLineByLine) {
  CallInputs in = two_points();
  // Under penalty 1 the single pen_wt 0.125 shows up twice in the report, as EMPTY_PEN and as the
  // penalty weight.
  in.add_text("penalty").add_scalar(1).add_text("pen_wt").add_scalar(0.125).add_text("expermode").add_scalar(2);
  const host::CallResult r = in.call();
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.console.compare(0, 1, "\n"), 0);
  // The lines are compared as printed, in spelling as well as order. The empty first line comes
  // from the newline that opens the report.
  EXPECT_EQ(report_lines(r.console), (std::vector<std::string>{
                                         "",
                                         "DIM: 1",
                                         "NB_C: 2",
                                         "EMPTY_PEN: 0.125",
                                         "nb_train: 2",
                                         "nb_test: 3",
                                         "Paramter List:",
                                         "penalty: 1",
                                         "penalty weight: 0.125",
                                         "exper_mode: 2",
                                     }));
}

TEST(GatewayReport, PenaltyWeightLinesDependOnPenaltyAndMode) {
  struct Case {
    int penalty;
    int mode;
    std::vector<std::string> lines;
  };
  // The list pins when weights are printed: the constant under penalty 1 in MODE 1, and one line
  // per class under penalty 2 in MODE 2. The other combinations listed print none.
  const std::vector<Case> cases = {
      {1, 1, {"penalty weight: 0.375"}},
      {1, 2, {}},
      {1, 3, {}},
      {2, 2, {"penalty weight: 0.250", "penalty weight: 0.500"}},
      {2, 1, {}},
      {3, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("penalty " + std::to_string(c.penalty) + ", MODE " + std::to_string(c.mode));
    CallInputs in = four_points({0, 1, 0, 1}, 2, c.mode);
    in.add_text("penalty").add_scalar(c.penalty);
    // Under penalty 1 the line shows cst_pen, from the option that sets it.
    if (c.penalty == 1) {
      in.add_text("cst_pen").add_scalar(0.375);
    } else {
      // Penalties 2 and 3 would be refused without class weights; two are given, as NB_C is 2.
      in.add_text("pen_wt").add_row({0.25, 0.5});
    }
    in.add_text("expermode").add_scalar(2);
    const host::CallResult r = in.call();
    ASSERT_FALSE(r.failed) << r.error;
    const std::vector<std::string> report = report_lines(r.console);
    EXPECT_EQ(lines_starting(r.console, "penalty weight: "), c.lines);
    ASSERT_GE(report.size(), 2u);
    // The report ends with the penalty, the weight lines if any, and exper_mode. With two weight
    // lines the penalty is thus the fourth line from the end.
    EXPECT_EQ(report[report.size() - 2 - c.lines.size()], "penalty: " + std::to_string(c.penalty));
    EXPECT_EQ(report.back(), "exper_mode: 2");
  }
}

// Only exper_mode 2 prints the reports; every value but 1 prints learning's
// progress lines.
TEST(GatewayReport, OnlyExperModeTwoPrintsTheReport) {
  for (double exper_mode : {1.0, 0.0, 3.0, -1.0}) {
    SCOPED_TRACE("expermode " + std::to_string(exper_mode));
    CallInputs in = two_points();
    in.add_text("penalty").add_scalar(1).add_text("expermode").add_scalar(exper_mode);
    const host::CallResult r = in.call();
    ASSERT_FALSE(r.failed) << r.error;
    const std::vector<std::string> lines = lines_of(r.console);
    // Mode 1 must print nothing at all, and the other three modes must print something.
    EXPECT_EQ(lines.empty(), exper_mode == 1.0) << r.console;
    // Any line of the report would fail here, so this is what proves that modes 0, 3 and -1 leave
    // it out.
    for (const std::string& line : lines) EXPECT_EQ(line.compare(0, 12, "      depth:"), 0) << line;
  }
}

TEST(GatewayReport, WarningOnMoreThan25Cuts) {
  struct Case {
    std::vector<double> max_cuts;
    int exper_mode;
    bool warned;
  };
  // The limits are summed over the dimensions: 27 and 26 are above 25, while 9 + 8 + 8 = 25 is
  // not. The last two cases have the sum of 27 but not exper_mode 2, so no warning is due.
  const std::vector<Case> cases = {
      {{9, 9, 9}, 2, true}, {{9, 9, 8}, 2, true}, {{9, 8, 8}, 2, false}, {{9, 9, 9}, 1, false}, {{9, 9, 9}, 3, false},
  };
  const std::string warning = "WARNING: total nb of cut dims > 25 !\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.max_cuts) + " expermode " + std::to_string(c.exper_mode));
    CallInputs in = three_dims(host::row(c.max_cuts));
    in.add_text("penalty").add_scalar(1).add_text("expermode").add_scalar(c.exper_mode);
    const host::CallResult r = in.call();
    ASSERT_FALSE(r.failed) << r.error;
    const std::size_t at = r.console.find(warning);
    EXPECT_EQ(at != std::string::npos, c.warned) << r.console;
    // Right after the report, before learning.
    if (c.warned) {
      // The text looked for is 13 characters and a newline, 14 in all, and must end exactly where
      // the warning starts.
      EXPECT_EQ(r.console.compare(at - 14, 14, "exper_mode: 2\n"), 0) << r.console;
    }
    if (c.exper_mode == 1) {
      EXPECT_EQ(r.console, "");
    }
  }
}

// --- Every call starts afresh ------------------------------------------------

// A call that sets every option, with the report on.
void set_everything() {
  // Leaves penalty, cst_pen, EMPTY_PEN and exper_mode all different from their reset values, so
  // anything carried over into the next call would show.
  CallInputs in = four_points();
  in.add_text("penalty").add_scalar(1).add_text("pen_wt").add_scalar(0.4).add_text("expermode").add_scalar(2);
  const host::CallResult r = in.call();
  ASSERT_FALSE(r.failed) << r.error;
  // The tests below expect an empty console; that means something only if this call did print.
  ASSERT_NE(r.console, "");
}

TEST(GatewayReset, AFailureAtTheFirstCheckSaysNothingMore) {
  for (std::size_t count : {0u, 4u}) {
    SCOPED_TRACE(std::to_string(count) + " inputs");
    set_everything();
    CallInputs in = four_points();
    // Cutting the array list to its first inputs keeps those that remain valid, so their number is
    // the only fault.
    in.arrays.resize(count);
    const host::CallResult r = in.call();
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(r.error, "At least 5 input arguments required");
    EXPECT_EQ(r.console, "");
  }
}

TEST(GatewayReset, ACallWithoutOptionsFailsLate) {
  set_everything();
  // All five fixed inputs are good and there are no options. Had penalty 1 survived from the call
  // before, this call would succeed.
  const host::CallResult r = four_points().call();
  ASSERT_TRUE(r.failed);
  EXPECT_EQ(r.error, "PENALTY invalid in compute_stats");
  EXPECT_EQ(r.console, "");  // exper_mode is back to 1: no report
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_EQ(settings_of(four_points()).PENALTY, 0);
}

TEST(GatewayReset, WeightsOfAnEarlierCallAreNotUsed) {
  // The first call has to succeed, or there would be no stored weights for the second to pick up.
  // The second asks for the same penalty and the same number of classes, so leftover weights would
  // fit and go unnoticed.
  CallInputs first = four_points();
  first.add_text("penalty").add_scalar(2).add_text("pen_wt").add_row({0.5, 0.5});
  const host::CallResult ok = first.call();
  ASSERT_FALSE(ok.failed) << ok.error;

  CallInputs second = four_points();
  second.add_text("penalty").add_scalar(2);
  const host::CallResult r = second.call();
  ASSERT_TRUE(r.failed);
  EXPECT_NE(r.error.find("pen_wt"), std::string::npos) << r.error;
}

}  // namespace

TEST(GatewayThreads, ZelkorThreadsNamesTheThreadsOrEveryCore) {
  // Without a setting, given here as a null pointer, the count falls back to the machine's
  // hardware threads.
  EXPECT_EQ(thread_count(nullptr), hardware_threads());
  EXPECT_EQ(thread_count(""), hardware_threads());
  // Leading zeros are accepted and the number is read as decimal: "015" gives 15 and not the octal
  // 13. 1 and 1024 are the two ends of the range.
  const std::pair<const char*, int32_t> good[] = {{"1", 1}, {"8", 8}, {"015", 15}, {"1024", 1024}};
  for (const auto& [text, threads] : good) EXPECT_EQ(thread_count(text), threads) << text;
  // These step just outside the range at 0 and 1025, or carry a sign, a blank, a fraction or
  // trailing letters. The last has 20 digits, more than a 64-bit integer holds, so it must be
  // refused and not wrapped.
  for (const char* bad : {"0", "-2", "abc", "4x", " 4", "4 ", "2.5", "1025", "99999999999999999999"}) {
    try {
      thread_count(bad);
      // Reached only if nothing was thrown. The try block is written out so that the message can
      // be compared as well as the exception type.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), std::string("ZELKOR_THREADS is \"") + bad +
                                                 "\"; it must be a whole number of threads from 1 to 1024");
    }
  }
}

// Without "costs" every point weighs 1/n, with no array of them: the same
// results to the last bit as costs of 1/n given, and given twice, the
// later costs are the ones read.
TEST(GatewayOptions, CostsDefaultToOneOverNAndTheLastOnesCount) {
  const std::size_t n = 500;
  // third holds 1/n for every point, worked out in double, and skewed is filled with uneven costs
  // below.
  std::vector<double> coords(2 * n), labels(n), third(n, 1.0 / static_cast<double>(n)), skewed(n);
  // A fixed start makes the data the same on every run.
  uint64_t state = 12345;
  const auto next = [&] {
    // Unsigned arithmetic wraps modulo 2^64, which this kind of generator relies on. The shift
    // keeps the upper 53 bits, and dividing by 2^53 gives an exact double in [0, 1).
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    coords[2 * i] = next();
    coords[2 * i + 1] = next();
    // Label 2 lies above the diagonal, whose position is shifted by up to 0.1 either way. Below it
    // labels 0 and 1 alternate by index, with no relation to position, so the tree cannot avoid
    // all errors and the weights influence what it chooses.
    labels[i] = coords[2 * i] + coords[2 * i + 1] > 1.0 + 0.2 * (next() - 0.5) ? 2 : static_cast<double>(i % 2);
    skewed[i] = next();
  }
  // Each entry of costs becomes a "costs" option of its own, in the order given; an empty list
  // makes a call without the option.
  const auto call = [&](const std::vector<std::vector<double>>& costs) {
    CallInputs in;
    in.add(host::matrix(2, n, coords)).add_row(labels).add(host::matrix(2, n, coords));
    in.add(host::row({5, 5})).add_scalar(2).add_text("penalty").add_scalar(2).add_text("pen_wt").add_scalar(0.05);
    for (const std::vector<double>& c : costs) in.add_text("costs").add_row(c);
    const host::CallResult r = in.call();
    // EXPECT and not ASSERT, because the lambda returns a value and ASSERT may only be used where
    // nothing is returned.
    EXPECT_FALSE(r.failed) << r.error;
    return r.outputs;
  };
  // Compares the sizes first and then the bytes of each value. Unlike ==, this tells 0.0 from -0.0
  // and treats identical NaNs as equal.
  const auto same = [](const std::vector<host::Matrix>& a, const std::vector<host::Matrix>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k].values.size() != b[k].values.size()) return false;
      for (std::size_t i = 0; i < a[k].values.size(); ++i) {
        if (std::memcmp(&a[k].values[i], &b[k].values[i], sizeof(double)) != 0) return false;
      }
    }
    return true;
  };
  const std::vector<host::Matrix> plain = call({});
  EXPECT_TRUE(same(plain, call({third})));
  // Given in both orders, here and in the next line, the later costs win. Keeping the first ones
  // or adding the two up would break one of the comparisons.
  EXPECT_TRUE(same(call({skewed}), call({third, skewed})));
  EXPECT_TRUE(same(plain, call({skewed, third})));
  // Guards the comparisons above: if costs were ignored altogether, all of them would hold as
  // well.
  EXPECT_FALSE(same(plain, call({skewed}))) << "the skewed costs must change something";
}

// Large inputs are checked in blocks side by side; a failure is still the
// first in order, whichever block meets its own first, and the classes
// still run up to the largest label, wherever it lies.
TEST(GatewayChecks, LargeInputsAreCheckedInBlocksAndNameTheFirstFailure) {
  const std::size_t n = 600000;  // several blocks on any team of more than one thread
  struct Case {
    const char* what;
    // Indices into the points. The failure at early is the one to be reported, even if the block
    // that holds late comes upon its own sooner.
    std::size_t early, late;  // the points spoiled
    const char* message;
  };
  const Case cases[] = {
      {"label", 200000, 590000, "Input 2 (training labels), label of example 200000 is 40000"},
      {"coordinate", 310000, 599999, "Input 1 (training points): example 310000 has coordinate 1.5 in dimension 0"},
      {"test coordinate", 150001, 450000, "Input 3 (test points): example 150001 has a NaN coordinate in dimension 0"},
  };
  for (const Case& c : cases) {
    std::vector<double> x(n), y(n), t(n);
    // All values are i / n and so lie in [0, 1), the largest being 599999 / 600000. Only the
    // points spoiled below can fail.
    for (std::size_t i = 0; i < n; ++i) x[i] = t[i] = static_cast<double>(i) / n;
    for (std::size_t i = 0; i < n; ++i) y[i] = static_cast<double>(i % 2);
    // Two points of a single array are spoiled, the one named by the case, so no other check can
    // get in first with its message.
    for (std::size_t spoiled : {c.late, c.early}) {
      if (std::string(c.what) == "label") y[spoiled] = 40000;
      if (std::string(c.what) == "coordinate") x[spoiled] = 1.5;
      if (std::string(c.what) == "test coordinate") t[spoiled] = std::nan("");
    }
    CallInputs in;
    in.add(host::matrix(1, n, x)).add_row(y).add(host::matrix(1, n, t));
    in.add_scalar(4).add_scalar(1).add_text("penalty").add_scalar(1);
    const host::CallResult r = in.call();
    ASSERT_TRUE(r.failed) << c.what;
    // rfind with position 0 can match only at the start, so this asks whether the error begins
    // with the message; the rest of the text is left open.
    EXPECT_EQ(r.error.rfind(c.message, 0), 0u) << c.what << ": " << r.error;
  }

  std::vector<double> x(n), y(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i) / n;
  // Without this label there would be one class. A maximum taken from the first block alone would
  // miss it.
  y[n - 3] = 6;  // in the last block
  CallInputs in;
  in.add(host::matrix(1, n, x)).add_row(y).add(host::matrix(1, 0, {}));
  in.add_scalar(4).add_scalar(1).add_text("penalty").add_scalar(1);
  const host::CallResult r = in.call(3);
  ASSERT_FALSE(r.failed) << r.error;
  // The largest label 6 gives NB_C 7, and the overall entry makes 8. Three results are requested
  // because the errors are the third.
  EXPECT_EQ(r.outputs[2].values.size(), 8u);
}
