// SPDX-License-Identifier: GPL-3.0-or-later
// Ensembles of shifted trees: one tree without a shift is zelkor_fit's;
// seeds and thread counts; the shift rule; the averaged scores and the
// out-of-bag error against the trees taken one at a time; the rank map;
// the toolbox's generator; and the check of an ensemble's struct.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/failure.h"
#include "toolbox/default_limits.h"
#include "toolbox/ensemble.h"
#include "toolbox/ensemble_model.h"
#include "toolbox/feature_scaling.h"
#include "toolbox/options.h"
#include "toolbox/random_stream.h"
#include "toolbox/toolbox.h"

namespace {

// Sets the function name and leaves the rest of the context as its default construction has it.
CallContext context_of(const char* function) {
  CallContext context;
  context.function = function;
  return context;
}

// Options as a call names them, each value kept alive here.
struct Options {
  // Kept in the order of the calls to set. Nothing replaces an entry, so setting a name twice
  // leaves two entries; tests that vary one option copy a base that does not hold it yet.
  std::vector<std::pair<std::string, HostValue>> list;
  // Returning the object itself lets calls be chained on a temporary; the result is copied into a
  // variable or a case list before the temporary ends.
  Options& set(const char* name, HostValue value) {
    list.emplace_back(name, std::move(value));
    return *this;
  }
  // Takes integer literals such as 6 as well, by conversion. A literal 0 would convert equally
  // well to a null const char*, making the call ambiguous, so a zero has to be written 0.0, as the
  // NumTrees refusal case does.
  Options& set(const char* name, double value) { return set(name, HostValue::scalar(value)); }
  Options& set(const char* name, const char* text) { return set(name, HostValue::text_value(text)); }
  // The result holds pointers into list, so this object must outlive it, and a further call to set
  // may move the values and leave the pointers dangling.
  GivenOptions given() const {
    GivenOptions g;
    // The loop must bind by reference: the address of a copy's value would dangle after its turn
    // of the loop.
    for (const auto& item : list) {
      g.names.push_back(item.first);
      g.values.push_back(&item.second);
    }
    return g;
  }
  // Flattens the options to name, value, name, value as toolbox_fit takes them, so two options
  // give four values. The values are copies, unlike those of given().
  std::vector<HostValue> pairs() const {
    std::vector<HostValue> values;
    for (const auto& item : list) {
      values.push_back(HostValue::text_value(item.first));
      values.push_back(item.second);
    }
    return values;
  }
};

// n points of d features, three classes by the first two features with
// some noise; the other features are noise, one of them of few values.
struct Data {
  // Stored column by column: feature j of point i is at i + j * n, both counted from 0.
  HostValue x;
  HostValue y;
  std::size_t n, d;
};
// Needs d of at least 2, because the label reads the second column. The same seed gives the same
// data within one standard library; the standard fixes the engine's output but not how the
// distribution uses it.
Data data_of(std::size_t n, std::size_t d, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> x(n * d);
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The condition groups as (last feature and d > 2). That feature then takes the values 0, 1
    // and 2, the others lie in [-3, 7). With two features both stay continuous, since both decide
    // the label.
    for (std::size_t j = 0; j < d; ++j) x[i + j * n] = j == d - 1 && d > 2 ? std::floor(unit(rng) * 3) : unit(rng) * 10 - 3;
    const double a = x[i];
    const double b = x[i + n];
    // For example a = 4, b = 3 sums to 7 and gives class 3; a = 4, b = 0 gives class 2; a = 1, b =
    // 2 gives class 1.
    int label = a + b > 6 ? 3 : (a > 2 ? 2 : 1);
    // About one row in eight gets a random label, which equals the old one a third of the time, so
    // about one in twelve ends up mislabelled. The second draw happens just for those rows, so
    // changing this line changes the points after them too.
    if (rng() % 8 == 0) label = 1 + static_cast<int>(rng() % 3);
    y[i] = label;
  }
  return {HostValue::matrix(n, d, x), HostValue::column(y), n, d};
}

TrainingRows rows_of(const Data& data) { return training_rows(data.x, data.y, nullptr, nullptr, "zelkor_ensemble"); }

// The pointers made by given() lead into options, which the caller holds for the whole call. A
// refused option leaves here as a Failure.
Ensemble learned(const Data& data, const Options& options) {
  return learn_ensemble(rows_of(data), options.given(), context_of("zelkor_ensemble"));
}

// A missing field fails the test without stopping it. For a struct array, element picks which
// struct to read. Keep the record alive while the returned reference is in use.
const HostValue& field(const HostValue& record, const char* name, std::size_t element = 0) {
  const HostValue* value = record.field(name, element);
  if (value == nullptr) {
    ADD_FAILURE() << "no field " << name;
    // Static, so that the reference returned stays valid after the function ends.
    static const HostValue none;
    return none;
  }
  return *value;
}

// Two values alike in every part (NaN equal to NaN).
bool same_value(const HostValue& a, const HostValue& b) {
  // The sizes are compared first because the loops below index b by a's lengths.
  if (a.type != b.type || a.class_name != b.class_name || a.size != b.size || a.texts != b.texts ||
      a.field_names != b.field_names || a.numbers.size() != b.numbers.size() || a.fields.size() != b.fields.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.numbers.size(); ++k) {
    // Exact equality without a tolerance, so a difference in the last bit counts. NaN needs its
    // own test because it never equals itself, and OOBError is NaN for an ensemble without
    // bootstrap.
    if (!(a.numbers[k] == b.numbers[k] || (std::isnan(a.numbers[k]) && std::isnan(b.numbers[k])))) return false;
  }
  for (std::size_t k = 0; k < a.fields.size(); ++k) {
    // Nested structs are compared by recursion, position by position; their names were matched in
    // the same order above.
    if (!same_value(a.fields[k], b.fields[k])) return false;
  }
  return true;
}

// Tree t of an ensemble's struct as a model's struct of its own.
HostValue tree_value(const HostValue& ensemble, std::size_t t) {
  const HostValue& trees = field(ensemble, "Trees");
  std::vector<std::pair<std::string, HostValue>> fields;
  // A struct array keeps its values flat, one struct after another. With 4 names per tree, name 1
  // of tree 2 is at 2 * 4 + 1 = 9.
  const std::size_t per_tree = trees.field_names.size();
  for (std::size_t k = 0; k < per_tree; ++k) fields.emplace_back(trees.field_names[k], trees.fields[t * per_tree + k]);
  return HostValue::record_of(std::move(fields));
}

// ---- One tree without a shift is zelkor_fit's.

TEST(Ensemble, OneTreeWithoutShiftOrBootstrapIsZelkorFitsTree) {
  const Data narrow = data_of(120, 2, 1);
  const Data wide = data_of(90, 9, 2);
  struct Case {
    const char* what;
    // Points to one of the two sets above, which outlive the cases.
    const Data* data;
    Options fit;  // zelkor_fit's options, the ensemble's too
  };
  std::vector<Case> cases;
  cases.push_back({"the defaults of a narrow set", &narrow, Options().set("PenaltyWeight", 0.3)});
  cases.push_back({"Penalty 1 with a leaf cost", &narrow,
                   Options().set("Penalty", 1).set("PenaltyWeight", 0.002).set("LeafCost", 0.004)});
  // Bounds hold one column per feature, low then high: -5 to 9 for the first and -4 to 8 for the
  // second. Both contain the data's range of -3 to 7.
  cases.push_back({"Penalty 3, cuts and bounds given", &narrow,
                   Options().set("Penalty", 3).set("PenaltyWeight", 0.2).set("MaxCuts", 3).set(
                       "Bounds", HostValue::matrix(2, 2, {-5, 9, -4, 8}))});
  {
    std::vector<double> w(120);
    // Weights run 1, 2, 3, 1, 2, 3 over the rows, so a tree that ignored them would count the
    // classes differently.
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = 1 + static_cast<double>(i % 3);
    cases.push_back({"weights", &narrow, Options().set("PenaltyWeight", 0.3).set("Weights", HostValue::column(w))});
  }
  cases.push_back({"a wide set under a depth budget", &wide,
                   Options().set("PenaltyWeight", 0.2).set("MaxCuts", 2).set("MaxDepth", 3)});
  for (const Case& c : cases) {
    // Works on a copy because c.fit goes unchanged to toolbox_fit below; NumTrees and Shift are
    // added for the ensemble alone.
    Options ensemble_options = c.fit;
    ensemble_options.set("NumTrees", 1).set("Shift", "none");
    const HostValue ensemble = ensemble_value(learned(*c.data, ensemble_options));
    // The reference goes through the toolbox's own entry with raw values and name-value pairs, not
    // through learn_ensemble, and the comparison after it is exact.
    const HostValue tree = toolbox_fit(c.data->x, c.data->y, c.fit.pairs(), context_of("zelkor_fit"));
    EXPECT_TRUE(same_value(tree_value(ensemble, 0), tree)) << c.what;
    // Two trees of a single leaf could agree without showing anything about the cuts, so the tree
    // has to have split.
    EXPECT_GT(field(tree, "NumLeaves").numbers[0], 1) << c.what;
  }
}

// ---- The shift rule.

TEST(Ensemble, EachTreesBoxIsTheDataBoxDoubledAndShiftedWithOneMoreCut) {
  const Data data = data_of(100, 3, 3);
  // Shift is not given, so this also fixes doubled as the default rule.
  const Ensemble ensemble = learned(data, Options().set("NumTrees", 6).set("PenaltyWeight", 0.3).set("MaxCuts", 3));
  const std::vector<double>& box = ensemble.bounds;
  std::vector<double> lowest(3, INFINITY);
  for (const Model& tree : ensemble.trees) {
    for (std::size_t j = 0; j < 3; ++j) {
      const double lo = box[2 * j];
      const double hi = box[2 * j + 1];
      const double start = tree.bounds[2 * j];
      // The start lies less than one data width below the data's low end, so a box twice as wide
      // still covers the data. For data from 0 to 10, a start of -3 puts the end at 17.
      EXPECT_LE(start, lo);
      EXPECT_GT(start, lo - (hi - lo));
      // Compared up to rounding, since the width is recovered by subtracting two rounded bounds.
      EXPECT_DOUBLE_EQ(tree.bounds[2 * j + 1] - start, 2 * (hi - lo));
      // Tree 0 takes part in this minimum, so the check after the loop passes only if some later
      // tree starts lower in each feature.
      lowest[j] = std::min(lowest[j], start);
    }
    EXPECT_EQ(tree.max_cuts, std::vector<double>({4, 4, 4}));
  }
  // The boxes differ from tree to tree.
  for (std::size_t j = 0; j < 3; ++j) EXPECT_NE(lowest[j], ensemble.trees[0].bounds[2 * j]);
  // The ensemble keeps the cuts as given; the extra one shows in its trees alone.
  EXPECT_EQ(ensemble.max_cuts, std::vector<double>({3, 3, 3}));

  struct Cuts {
    std::vector<uint16_t> given, doubled;
  };
  // An uncut feature stays at 0 instead of gaining a cut, and 16 is the ceiling: 15 becomes 16,
  // and 16 stays 16.
  for (const Cuts& c : {Cuts{{0, 1, 15}, {0, 2, 16}}, Cuts{{16, 0, 4}, {16, 0, 5}}}) {
    EXPECT_EQ(tree_max_cuts(c.given, ShiftRule::doubled), c.doubled);
    EXPECT_EQ(tree_max_cuts(c.given, ShiftRule::none), c.given);
  }
  EXPECT_EQ(tree_bounds({1, 2, 3, 3}, ShiftRule::none, 7, 2), std::vector<double>({1, 2, 3, 3}));
  // The second feature is constant at 3. Its width is 0, and doubling that leaves the box at 3 to
  // 3. The first feature's bounds do move, so they are not compared.
  const std::vector<double> constant = tree_bounds({1, 2, 3, 3}, ShiftRule::doubled, 7, 2);
  EXPECT_EQ(constant[2], 3);
  EXPECT_EQ(constant[3], 3);
}

TEST(Ensemble, OnWideDataTheTreesKeepToTheDefaultsAllowance) {
  struct Case {
    const char* what;
    Data data;
    bool budget;  // the default's: a budget, and the trees their extra cut under it
  };
  // Of 40 points the default learns every feature's few cuts in full, which
  // an extra cut on each would take to several times the memory; of 2000
  // points it puts them under a budget, no deeper for the trees than the
  // default budget of their own cuts.
  const std::vector<Case> cases = {{"few points", data_of(40, 6, 14), false}, {"many points", data_of(2000, 10, 15), true}};
  for (const Case& c : cases) {
    // Learned from the same rows as the ensemble, so that the class counts below match what the
    // default depth was worked out from.
    const TrainingRows rows = rows_of(c.data);
    const Ensemble ensemble = learned(c.data, Options().set("NumTrees", 2).set("PenaltyWeight", 0.45).set("Threads", 2));
    // An infinite max_depth means there is no budget. The cuts expected below depend on this, so a
    // mismatch stops the test.
    ASSERT_EQ(!std::isinf(ensemble.max_depth), c.budget) << c.what;
    std::vector<uint16_t> cuts;
    // Under a budget a feature with 2 cuts is expected to have 3 in the trees and one with 0 to
    // keep 0. Without a budget the trees have the ensemble's own cuts.
    for (const double v : ensemble.max_cuts) cuts.push_back(static_cast<uint16_t>(v + (c.budget && v > 0 ? 1 : 0)));
    const int32_t affordable = default_max_depth(cuts, rows.labels.classes, rows.labels.num_classes());
    for (const Model& tree : ensemble.trees) {
      EXPECT_EQ(tree.max_cuts, std::vector<double>(cuts.begin(), cuts.end())) << c.what;
      if (c.budget) {
        // Whichever is smaller holds: the ensemble's own depth, or what the default would allow
        // once the trees' extra cuts are counted.
        EXPECT_EQ(tree.max_depth, std::min<double>(ensemble.max_depth, affordable)) << c.what;
      }
    }
  }
  // Cuts given are the trees' cuts and one more; a budget given is theirs.
  const Ensemble given = learned(cases[0].data, Options().set("NumTrees", 2).set("PenaltyWeight", 0.45).set(
                                                    "MaxCuts", 1).set("MaxDepth", 3));
  // The same 40 points as in the first case, where the default gave no extra cut; here MaxCuts is
  // given as 1 and the trees get 2. The parentheses in vector(6, 2) make six elements of 2, one
  // per feature.
  for (const Model& tree : given.trees) {
    EXPECT_EQ(tree.max_depth, 3);
    EXPECT_EQ(tree.max_cuts, std::vector<double>(6, 2));
  }
}

// ---- Seeds and threads.

TEST(Ensemble, TheSameSeedGivesTheSameEnsembleAndAnotherSeedAnother) {
  const Data data = data_of(150, 3, 4);
  // Kept without a seed, so that each copy gains exactly one Seed entry.
  const Options base = Options().set("NumTrees", 8).set("PenaltyWeight", 0.3).set("Bootstrap", 1.0);
  Options seed5 = base;
  seed5.set("Seed", 5);
  Options seed6 = base;
  seed6.set("Seed", 6);
  const HostValue first = ensemble_value(learned(data, seed5));
  EXPECT_TRUE(same_value(first, ensemble_value(learned(data, seed5))));
  const HostValue other = ensemble_value(learned(data, seed6));
  // Compares the trees alone, because the struct also records Seed and the whole would differ even
  // if the trees were the same.
  EXPECT_FALSE(same_value(field(first, "Trees"), field(other, "Trees")));
}

TEST(Ensemble, EveryThreadCountGivesTheSameEnsemble) {
  const Data data = data_of(160, 4, 5);
  struct Case {
    const char* what;
    Options options;
  };
  // The last two cases also choose the penalty weight, so that choice must come out the same for
  // any number of threads tried here.
  const std::vector<Case> cases = {
      {"shifted", Options().set("NumTrees", 9).set("PenaltyWeight", 0.3)},
      {"bootstrapped and ranked",
       Options().set("NumTrees", 7).set("PenaltyWeight", 0.25).set("Bootstrap", 1.0).set("FeatureScaling", "rank")},
      {"penalty by cv", Options().set("NumTrees", 5).set("MaxCuts", 3).set("Seed", 3).set("PenaltyWeight", "cv")},
      {"penalty by out-of-bag error", Options().set("NumTrees", 4).set("Bootstrap", 1.0).set("PenaltyWeight", "oob").set("MaxCuts", 2)},
  };
  for (const Case& c : cases) {
    Options one = c.options;
    one.set("Threads", 1);
    const HostValue reference = ensemble_value(learned(data, one));
    // Eight threads are more than the 7, 5 or 4 trees of the later cases, which leaves some
    // without a tree of their own.
    for (const double threads : {3.0, 8.0}) {
      Options many = c.options;
      many.set("Threads", threads);
      // The match is to the last bit. Floating-point sums depend on their order, so results must
      // be added in a fixed order and not as threads finish. The struct must not record the thread
      // count either.
      EXPECT_TRUE(same_value(reference, ensemble_value(learned(data, many)))) << c.what << ", threads " << threads;
    }
  }
}

// ---- Scores, labels and the out-of-bag error against the trees one at a time.

// m x K: tree t's shares of the rows of x (in the trees' units).
std::vector<double> tree_shares(const HostValue& ensemble, std::size_t t, const HostValue& x) {
  // The tree taken out by tree_value carries no rank map, so under 'rank' the caller has to pass x
  // through ranked first.
  return toolbox_predict(tree_value(ensemble, t), x, {}, context_of("zelkor_predict")).score.numbers;
}

// x through the ensemble's rank map, by the map's own rule written out:
// linear between the kept values, the end shares beyond them.
HostValue ranked(const HostValue& ensemble, const HostValue& x) {
  const std::size_t m = x.rows();
  std::vector<double> out(x.numbers.size());
  for (std::size_t j = 0; j < x.cols(); ++j) {
    const std::vector<double>& values = field(field(ensemble, "Scaling"), "Values", j).numbers;
    const std::vector<double>& shares = field(field(ensemble, "Scaling"), "Shares", j).numbers;
    for (std::size_t i = 0; i < m; ++i) {
      const double v = x.numbers[i + j * m];
      // Starts from an end share: the first at or below the lowest kept value, otherwise the last.
      // The loop replaces it when v falls between two kept values, so a v past the highest keeps
      // the last share.
      double s = v <= values.front() ? shares.front() : shares.back();
      for (std::size_t k = 1; k < values.size(); ++k) {
        // Each interval leaves out its low end and includes its high end, so with increasing
        // values at most one matches. Between 1 and 2 with shares 0.25 and 0.625, v = 1.5 gives
        // 0.25 + 0.5 * 0.375 = 0.4375.
        if (v > values[k - 1] && v <= values[k]) {
          s = shares[k - 1] + (v - values[k - 1]) / (values[k] - values[k - 1]) * (shares[k] - shares[k - 1]);
        }
      }
      out[i + j * m] = s;
    }
  }
  return HostValue::matrix(m, x.cols(), out);
}

TEST(Ensemble, AveragedScoresAreTheTreesSharesSummedInOrderOverTheirNumber) {
  const Data data = data_of(140, 3, 6);
  const Data fresh = data_of(60, 3, 7);
  for (const char* scaling : {"bounds", "rank"}) {
    const Ensemble ensemble = learned(
        data, Options().set("NumTrees", 6).set("PenaltyWeight", 0.2).set("FeatureScaling", scaling).set("Seed", 2));
    const HostValue value = ensemble_value(ensemble);
    const bool rank = std::string(scaling) == "rank";
    // The single trees need mapped values under 'rank', while ensemble_scores below gets the raw
    // ones and has to apply the map itself.
    const HostValue x = rank ? ranked(value, fresh.x) : fresh.x;
    const std::size_t m = fresh.n;
    std::vector<double> expected(m * 3, 0.0);
    for (std::size_t t = 0; t < 6; ++t) {
      const std::vector<double> shares = tree_shares(value, t, x);
      for (std::size_t k = 0; k < expected.size(); ++k) expected[k] += shares[k];
    }
    // Divides once after the sum, which keeps the rounding within the small tolerance below.
    for (double& e : expected) e /= 6;
    const DataMatrix fresh_x{m, 3, fresh.x.numbers, nullptr};
    const std::vector<double> scores = ensemble_scores(ensemble, fresh_x, 2, context_of("zelkor_predict"));
    ASSERT_EQ(scores.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(scores[k], expected[k], 1e-15) << scaling << " " << k;
    // The trees disagree somewhere, or averaging would show nothing.
    bool split = false;
    for (std::size_t k = 0; k < expected.size(); ++k) split = split || (expected[k] > 0.01 && expected[k] < 0.99);
    EXPECT_TRUE(split) << scaling;
  }
}

TEST(Ensemble, TheLabelIsTheLargestScoreTiesGoingToTheLowestClass) {
  struct Case {
    std::vector<double> row;
    // Counted from 0, unlike the labels in Data, which run from 1 to 3.
    int32_t label;
  };
  const std::vector<Case> cases = {
      {{0.2, 0.5, 0.3}, 1}, {{0.4, 0.2, 0.4}, 0}, {{0.1, 0.45, 0.45}, 1}, {{1.0 / 3, 1.0 / 3, 1.0 / 3}, 0}, {{0, 0, 1}, 2}};
  std::vector<double> scores(cases.size() * 3);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Scores are stored class by class: with 5 rows, row 1 of class 2 is at 1 + 2 * 5 = 11.
    for (std::size_t c = 0; c < 3; ++c) scores[i + c * cases.size()] = cases[i].row[c];
  }
  const std::vector<int32_t> labels = classes_of_scores(scores, cases.size(), 3);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(labels[i], cases[i].label) << "row " << i;
}

TEST(Ensemble, OutOfBagErrorIsAHandCountOverTheTreesThatLeftEachRowOut) {
  const Data data = data_of(80, 2, 8);
  const std::size_t n = data.n;
  const std::size_t T = 7;
  const double seed = 11;
  const HostValue value = ensemble_value(learned(
      data, Options().set("NumTrees", T).set("PenaltyWeight", 0.2).set("Bootstrap", 1.0).set("Seed", seed)));
  std::vector<double> sum(n * 3, 0.0);
  std::vector<int> left_out(n, 0);
  for (std::size_t t = 0; t < T; ++t) {
    // Replays the draws by the same seed, tree index and row count as the training. Rows are drawn
    // with replacement, so one may appear several times and others not at all.
    const std::vector<std::size_t> draws = bootstrap_rows(static_cast<uint64_t>(seed), t, n);
    std::vector<int> drawn(n, 0);
    std::vector<double> counts(3, 0.0);
    for (const std::size_t row : draws) {
      ++drawn[row];
      // Labels start at 1 and the counts at 0. A row drawn twice counts twice, as it does in the
      // tree.
      counts[static_cast<std::size_t>(data.y.numbers[row]) - 1] += 1;
    }
    // The tree learned from exactly those draws: its root counts them.
    const HostValue tree = tree_value(value, t);
    const std::vector<double>& root = field(tree, "ClassCounts").numbers;
    // ClassCounts has one row per node and is stored by columns, so the root's count of class c is
    // at c * nodes. Whole numbers this small are exact, which allows EXPECT_EQ.
    const std::size_t nodes = field(tree, "ClassCounts").rows();
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(root[c * nodes], counts[c]) << "tree " << t;
    const std::vector<double> shares = tree_shares(value, t, data.x);
    for (std::size_t i = 0; i < n; ++i) {
      // A single draw is enough to make this row part of the tree's training, so the tree has no
      // say in its out-of-bag vote.
      if (drawn[i] > 0) continue;
      ++left_out[i];
      for (std::size_t c = 0; c < 3; ++c) sum[i + c * n] += shares[i + c * n];
    }
  }
  double wrong = 0;
  double counted = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A row drawn by all 7 trees has no vote and leaves both the numerator and the denominator.
    // With 80 rows about 3 are expected to be like that.
    if (left_out[i] == 0) continue;
    std::size_t best = 0;
    for (std::size_t c = 1; c < 3; ++c) {
      // The strict comparison keeps the lowest class on a tie, the rule of classes_of_scores. Sums
      // serve as well as averages here, since dividing a row's sums by one number does not change
      // which is largest.
      if (sum[i + c * n] > sum[i + best * n]) best = c;
    }
    counted += 1;
    if (best + 1 != data.y.numbers[i]) wrong += 1;
  }
  ASSERT_GT(counted, n / 2);
  // Without a wrong row, an error stuck at 0 would pass the comparison below.
  ASSERT_GT(wrong, 0);
  // Rows weigh 1/n each: the share is the count's up to rounding.
  EXPECT_NEAR(field(value, "OOBError").numbers[0], wrong / counted, 1e-12);

  const HostValue unbagged =
      ensemble_value(learned(data, Options().set("NumTrees", 2).set("PenaltyWeight", 0.2)));
  // Without bootstrap no tree leaves a row out, so the error is NaN and not 0, which would read as
  // a perfect result.
  EXPECT_TRUE(std::isnan(field(unbagged, "OOBError").numbers[0]));
}

TEST(Ensemble, ImportanceIsTheTreesImportanceAveraged) {
  const Data data = data_of(120, 3, 9);
  const HostValue value = ensemble_value(learned(data, Options().set("NumTrees", 5).set("PenaltyWeight", 0.2)));
  std::vector<double> expected(3, 0.0);
  for (std::size_t t = 0; t < 5; ++t) {
    const HostValue importance = toolbox_importance(tree_value(value, t), context_of("zelkor_importance"));
    // Divides each term instead of the final sum, so the last bits may differ from the ensemble's;
    // the check below allows for that.
    for (std::size_t j = 0; j < 3; ++j) expected[j] += importance.numbers[j] / 5;
  }
  const std::vector<double>& importance = field(value, "Importance").numbers;
  for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(importance[j], expected[j], 1e-15);
  // The labels come from the first two features, while the third is noise, so it should matter
  // less than those two together.
  EXPECT_GT(importance[0] + importance[1], importance[2]);
}

// ---- The rank map and the generator.

TEST(Ensemble, TheRankMapGivesEachValueItsMidShareAndInterpolates) {
  const DataMatrix x{5, 1, {3, 1, 1, 2, INFINITY}, nullptr};
  const std::vector<FeatureScale> scales = rank_scales(x);
  ASSERT_EQ(scales.size(), 1u);
  EXPECT_EQ(scales[0].values, std::vector<double>({1, 2, 3}));
  // The infinite entry is left out, so shares are over 4 values: those below plus half of those
  // equal. For 1 that is (0 + 1) / 4 = 0.25, for 2 (2 + 0.5) / 4 = 0.625, for 3 (3 + 0.5) / 4 =
  // 0.875.
  EXPECT_EQ(scales[0].shares, std::vector<double>({0.25, 0.625, 0.875}));
  struct Case {
    double v, share;
  };
  for (const Case& c : {Case{-INFINITY, 0.25}, Case{0, 0.25}, Case{1, 0.25}, Case{1.5, 0.4375}, Case{2, 0.625},
                        Case{2.5, 0.75}, Case{3, 0.875}, Case{7, 0.875}, Case{INFINITY, 0.875}}) {
    // Exact comparison works because these shares are binary fractions: 2.5 lies halfway from
    // 0.625 to 0.875 and gives 0.75. Values beyond the kept ones, infinities included, take the
    // end shares.
    EXPECT_EQ(scaled_value(scales[0], c.v), c.share) << c.v;
  }
  // A feature without a finite value still gets a scale, and that scale maps 4 to 0.
  const DataMatrix none{2, 1, {NAN, INFINITY}, nullptr};
  EXPECT_EQ(scaled_value(rank_scales(none)[0], 4), 0);
}

TEST(Ensemble, TheGeneratorsStreamsAreFixedAndUnbiasedInRange) {
  // Pinned, as xoshiro256** seeded by splitmix64 by the documented key
  // gives them (computed apart from this code): a change here changes
  // every ensemble a seed makes.
  RandomStream stream(0, 0);
  // Kept so that the streams of two other keys can be compared with it below; next() moves the
  // stream on.
  const uint64_t first = stream.next();
  EXPECT_EQ(first, 0x0fbf51c33817c68eull);
  EXPECT_EQ(stream.next(), 0x9ab42111f15a568cull);
  // Pins the order as well as the rows. Row 0 comes up three times, while 1, 5, 8 and 9 are left
  // out.
  EXPECT_EQ(bootstrap_rows(3, 4, 10), std::vector<std::size_t>({3, 7, 6, 2, 0, 0, 4, 0, 3, 2}));
  EXPECT_NE(RandomStream(0, 1).next(), first);
  EXPECT_NE(RandomStream(1, 0).next(), first);
  EXPECT_EQ(bootstrap_rows(3, 4, 10), bootstrap_rows(3, 4, 10));
  EXPECT_NE(bootstrap_rows(3, 4, 10), bootstrap_rows(3, 5, 10));
  RandomStream draws(9, 2);
  std::vector<int> seen(7, 0);
  for (int k = 0; k < 7000; ++k) {
    const uint64_t v = draws.below(7);
    // Has to stop the test before the next line uses v as an index into seven counters.
    ASSERT_LT(v, 7u);
    ++seen[v];
  }
  // Each value is expected 1000 times with a standard deviation of about 29, so 850 leaves about
  // five deviations of room.
  for (const int count : seen) EXPECT_GT(count, 850);
  // Fractions include 0 and leave out 1, in line with the box test, where a start may equal the
  // data's low end but may not lie a full width below it.
  for (const double u : shift_fractions(1, 2, 1000)) {
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

// ---- Options refused.

TEST(Ensemble, RefusesOptionsNamingThem) {
  const Data data = data_of(40, 2, 10);
  struct Case {
    const char* what;
    Options options;
    const char* identifier;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no trees", Options().set("NumTrees", 0.0), "zelkor:zelkor_ensemble:NumTrees", "NumTrees must be"},
      {"a shift of no such rule", Options().set("Shift", "halved"), "zelkor:zelkor_ensemble:Shift",
       "Shift must be 'doubled' or 'none'"},
      {"a scaling of no such kind", Options().set("FeatureScaling", 2), "zelkor:zelkor_ensemble:FeatureScaling",
       "FeatureScaling must be 'bounds' or 'rank'"},
      {"out of bag without bootstrap", Options().set("PenaltyWeight", "oob"), "zelkor:zelkor_ensemble:PenaltyWeight",
       "it needs Bootstrap true"},
      {"a route of no such name", Options().set("PenaltyWeight", "min"), "zelkor:zelkor_ensemble:PenaltyWeight",
       "PenaltyWeight must be 'cv' or 'oob'"},
      {"bounds under rank",
       Options().set("FeatureScaling", "rank").set("Bounds", HostValue::matrix(2, 2, {0, 1, 0, 1})),
       "zelkor:zelkor_ensemble:Bounds", "Bounds are for FeatureScaling 'bounds'"},
      {"a fit option refused as zelkor_fit refuses it", Options().set("Mode", 4), "zelkor:zelkor_ensemble:Mode",
       "Mode must be"},
  };
  for (const Case& c : cases) {
    try {
      learned(data, c.options);
      // Reached only when nothing was thrown. An exception of another type is not caught below and
      // fails the test through the framework.
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const Failure& failure) {
      // The middle part is the function called and the last part the option, so even a rule shared
      // with zelkor_fit has to be reported under zelkor_ensemble.
      EXPECT_EQ(failure.identifier(), c.identifier) << c.what;
      EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos) << c.what << ": " << failure.what();
    }
  }
}

// ---- The struct handed back.

void set_field(HostValue& record, const char* name, HostValue value) {
  // Replaces the value in place and keeps the field order, which the cases that reach fields by
  // position rely on.
  for (std::size_t k = 0; k < record.field_names.size(); ++k) {
    if (record.field_names[k] == name) {
      record.fields[k] = std::move(value);
      return;
    }
  }
  ADD_FAILURE() << "no field " << name;
}
void erase_field(HostValue& record, const char* name) {
  for (std::size_t k = 0; k < record.field_names.size(); ++k) {
    if (record.field_names[k] == name) {
      // Name and value go together, or the names after them would point at the wrong values. This
      // fits a single struct only; a struct array holds one value per name for each element.
      record.field_names.erase(record.field_names.begin() + static_cast<std::ptrdiff_t>(k));
      record.fields.erase(record.fields.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
  }
  ADD_FAILURE() << "no field " << name;
}
// Field name of tree t in the Trees struct array.
HostValue& tree_field(HostValue& ensemble, std::size_t t, const char* name) {
  // Counts t from 0, while the messages count trees from 1, so breaking tree 1 is reported as
  // Trees(2).
  for (std::size_t k = 0; k < ensemble.field_names.size(); ++k) {
    if (ensemble.field_names[k] != "Trees") continue;
    HostValue& trees = ensemble.fields[k];
    for (std::size_t f = 0; f < trees.field_names.size(); ++f) {
      if (trees.field_names[f] == name) return trees.fields[t * trees.field_names.size() + f];
    }
  }
  ADD_FAILURE() << "no tree field " << name;
  static HostValue none;
  return none;
}

TEST(Ensemble, RefusesEveryBrokenEnsembleNamingTheField) {
  const Data data = data_of(60, 2, 12);
  // Rank scaling and bootstrap are both on, so that the struct holds a filled rank map and a
  // finite out-of-bag error for the cases to break.
  const HostValue good = ensemble_value(learned(
      data, Options().set("NumTrees", 3).set("PenaltyWeight", 0.2).set("FeatureScaling", "rank").set("Bootstrap", 1.0)));
  // The unbroken struct has to be accepted first, or a case below could be refused for a reason
  // other than its own change.
  ASSERT_NO_THROW(ensemble_from_value(good, "zelkor_predict"));
  struct Broken {
    const char* what;
    std::function<void(HostValue&)> change;
    const char* message;  // the start of the message after the function's name
  };
  const std::vector<Broken> cases = {
      {"no trees", [](HostValue& e) { erase_field(e, "Trees"); }, "the ensemble lacks the field Trees"},
      {"more trees said than kept", [](HostValue& e) { set_field(e, "NumTrees", HostValue::scalar(4)); },
       "ensemble.Trees must be a struct array of NumTrees = 4"},
      {"a fractional tree count", [](HostValue& e) { set_field(e, "NumTrees", HostValue::scalar(2.5)); },
       "ensemble.NumTrees must be a positive integer"},
      {"trees as numbers", [](HostValue& e) { set_field(e, "Trees", HostValue::scalar(1)); },
       "ensemble.Trees must be a struct array"},
      {"a broken tree", [](HostValue& e) { tree_field(e, 1, "CutFeature").numbers[0] = 7; },
       "ensemble.Trees(2): model.CutFeature, node 1 is 7"},
      {"a tree of other class names", [](HostValue& e) { tree_field(e, 2, "ClassNames").numbers[0] = 0; },
       "ensemble.Trees(3) must have the features, predictor names and class names of ensemble.Trees(1)"},
      {"class names of none of the trees", [](HostValue& e) { set_field(e, "ClassNames", HostValue::column({1, 2, 4})); },
       "ensemble.ClassNames must be the trees' class names"},
      {"a feature count of none of the trees", [](HostValue& e) { set_field(e, "NumFeatures", HostValue::scalar(3)); },
       "ensemble.NumFeatures must be 2"},
      {"a scaling of no such kind", [](HostValue& e) { set_field(e, "FeatureScaling", HostValue::text_value("log")); },
       "ensemble.FeatureScaling must be 'bounds' or 'rank'"},
      {"a rank map of one feature",
       [](HostValue& e) {
         // Position 5 is Scaling in the struct ensemble_value builds. Adding or moving a field
         // before it means changing this index and those in the next two cases.
         HostValue& scaling = e.fields[5];
         scaling = HostValue::record_column({"Values", "Shares"}, {HostValue::row({1}), HostValue::row({0.5})});
       },
       "ensemble.Scaling must be a struct array of NumFeatures elements"},
      {"rank values out of order",
       [](HostValue& e) {
         // Scaling keeps Values and Shares of feature 1 at 0 and 1, and those of feature 2 at 2
         // and 3. That is why the next case, which changes position 3, expects Scaling(2) in its
         // message.
         HostValue& values = e.fields[5].fields[0];
         std::swap(values.numbers[0], values.numbers[1]);
       },
       "ensemble.Scaling(1): Values must be increasing"},
      {"a share past 1", [](HostValue& e) { e.fields[5].fields[3].numbers.back() = 1.5; },
       "ensemble.Scaling(2): Values must be increasing"},
      {"a map under 'bounds'", [](HostValue& e) { set_field(e, "FeatureScaling", HostValue::text_value("bounds")); },
       "ensemble.Scaling must be [] under FeatureScaling 'bounds'"},
      {"bounds of one feature", [](HostValue& e) { set_field(e, "Bounds", HostValue::matrix(2, 1, {0, 1})); },
       "ensemble.Bounds must be 2 x 2"},
      {"a shift of no such rule", [](HostValue& e) { set_field(e, "Shift", HostValue::scalar(1)); },
       "ensemble.Shift must be 'doubled' or 'none'"},
      {"bootstrap of 2", [](HostValue& e) { set_field(e, "Bootstrap", HostValue::scalar(2)); },
       "ensemble.Bootstrap must be true or false"},
      {"a negative seed", [](HostValue& e) { set_field(e, "Seed", HostValue::scalar(-1)); },
       "ensemble.Seed must be an integer"},
      {"a route of no such name", [](HostValue& e) { set_field(e, "PenaltyChoice", HostValue::text_value("min")); },
       "ensemble.PenaltyChoice must be 'default' or 'given' or 'cv' or 'oob'"},
      {"mode 4", [](HostValue& e) { set_field(e, "Mode", HostValue::scalar(4)); }, "ensemble.Mode must be 1, 2 or 3"},
      {"weights of one class", [](HostValue& e) { set_field(e, "PenaltyWeight", HostValue::row({0.2})); },
       "ensemble.PenaltyWeight must be 3 finite"},
      {"a negative leaf cost", [](HostValue& e) { set_field(e, "LeafCost", HostValue::scalar(-1)); },
       "ensemble.LeafCost must be"},
      {"cuts past 16", [](HostValue& e) { set_field(e, "MaxCuts", HostValue::row({17, 1})); },
       "ensemble.MaxCuts must be 2 integers in 0..16"},
      {"a negative depth", [](HostValue& e) { set_field(e, "MaxDepth", HostValue::scalar(-1)); },
       "ensemble.MaxDepth must be a whole number"},
      {"a NaN training loss", [](HostValue& e) { set_field(e, "ResubstitutionLoss", HostValue::scalar(NAN)); },
       "ensemble.ResubstitutionLoss must be"},
      {"an infinite out-of-bag error", [](HostValue& e) { set_field(e, "OOBError", HostValue::scalar(INFINITY)); },
       "ensemble.OOBError must be a finite scalar with Bootstrap"},
      {"importance of one feature", [](HostValue& e) { set_field(e, "Importance", HostValue::row({1})); },
       "ensemble.Importance must be 2 finite values"},
      {"not one struct", [](HostValue& e) { e = HostValue::scalar(1); }, "the ensemble must be a struct"},
  };
  for (const Broken& c : cases) {
    // A fresh copy for each case, so that one change does not carry over into the next.
    HostValue broken = good;
    c.change(broken);
    try {
      ensemble_from_value(broken, "zelkor_predict");
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const Failure& failure) {
      // The identifier names the argument and is the same for each case; the field at fault shows
      // in the message alone.
      EXPECT_EQ(failure.identifier(), "zelkor:zelkor_predict:ensemble") << c.what;
      const std::string message = failure.what();
      const std::string expected = std::string("zelkor_predict: ") + c.message;
      // Compares the beginning only, so the text after it may change freely. A message shorter
      // than the expected start counts as different.
      EXPECT_EQ(message.compare(0, expected.size(), expected), 0) << c.what << ": " << message;
    }
  }
  // An out-of-bag error without bootstrap.
  const HostValue unbagged = ensemble_value(learned(data, Options().set("NumTrees", 2).set("PenaltyWeight", 0.2)));
  // Starts from NaN, as no bootstrap was done. The finite 0.1 put in contradicts that, and the
  // last line shows that the unchanged struct is accepted.
  HostValue broken = unbagged;
  set_field(broken, "OOBError", HostValue::scalar(0.1));
  EXPECT_THROW(ensemble_from_value(broken, "zelkor_predict"), Failure);
  EXPECT_NO_THROW(ensemble_from_value(unbagged, "zelkor_predict"));
}

TEST(Ensemble, AnEnsembleReadBackIsTheSame) {
  const Data data = data_of(70, 3, 13);
  for (const char* scaling : {"bounds", "rank"}) {
    const HostValue value = ensemble_value(learned(
        data, Options().set("NumTrees", 4).set("PenaltyWeight", 0.2).set("FeatureScaling", scaling).set("Bootstrap", 1.0)));
    // Writes, reads and writes again, so a field lost or altered in reading shows as a difference.
    // Both scalings are needed because Scaling is empty under 'bounds' and filled under 'rank'.
    EXPECT_TRUE(same_value(ensemble_value(ensemble_from_value(value, "zelkor_predict")), value)) << scaling;
  }
}

}  // namespace
