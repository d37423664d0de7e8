// SPDX-License-Identifier: GPL-3.0-or-later
// Every option of the toolbox's functions, once: its name as the user
// writes it (in any case), the functions that take it, its range where it
// has one, and its default. The readers of option values take their
// ranges from here.
#pragma once

#include <string>

#include "engine/engine.h"
#include "toolbox/call_limits.h"

enum FunctionBit : unsigned {
  kFitFunction = 1u,
  kCvFunction = 2u,
  kPredictFunction = 4u,
  kLossFunction = 8u,
  kEnsembleFunction = 16u,
};

struct OptionRule {
  const char* name;
  unsigned functions;
  double lowest;  // integers and lists of them: the range; reals: the least value
  double highest;
  const char* default_text;  // what the default is, in words
};

// The largest finite MaxDepth: the engine counts a budget in 32 bits, and
// no budget that large binds.
constexpr double kMostDepthBudget = 2147483647.0;

// The most trees an ensemble takes.
constexpr double kMostTrees = 100000;

// 2^53: every integer up to it is a double.
constexpr double kMostSeed = 9007199254740992.0;

constexpr OptionRule kOptionTable[] = {
    {"MaxCuts", kFitFunction | kCvFunction | kEnsembleFunction, 0, kMostCutsPerDimension, "up to 4 on every feature, by its distinct values; on at most 4 features, the narrow grid's; cv: 2 choices there"},
    {"MaxDepth", kFitFunction | kCvFunction | kEnsembleFunction, 0, kMostDepthBudget, "Inf (none); on more than 4 features, the deepest budget a fixed allowance of work and memory affords; cv: it and the two below"},
    {"Mode", kFitFunction | kCvFunction | kEnsembleFunction, 1, 3, "1"},
    {"Penalty", kFitFunction | kCvFunction | kEnsembleFunction, 1, 4, "fit: 2; cv: [2 3]"},
    {"PenaltyWeight", kFitFunction | kCvFunction | kEnsembleFunction, 0, 0, "fit: 0.45, 0.01 for Penalty 1; cv: 20 weights per kind; ensemble: fit's, or 'cv' or 'oob'"},
    {"LeafCost", kFitFunction | kCvFunction | kEnsembleFunction, 0, 0, "0; the penalty weight for Penalty 1"},
    {"Weights", kFitFunction | kCvFunction | kLossFunction | kEnsembleFunction, 0, 0, "1/n each (zelkor_loss: 1 each)"},
    {"Bounds", kFitFunction | kCvFunction | kEnsembleFunction, 0, 0, "each feature's min and max over X's finite values"},
    {"ClassNames", kFitFunction | kCvFunction | kEnsembleFunction, 0, 0, "the sorted distinct labels of y"},
    {"PredictorNames", kFitFunction | kCvFunction | kEnsembleFunction, 0, 0, "x1..xd"},
    {"MissingRows", kFitFunction | kCvFunction | kEnsembleFunction, 0, 0, "'error': NaN in X fails; 'drop' leaves such rows out"},
    {"NumTrees", kEnsembleFunction, 1, kMostTrees, "100"},
    {"Shift", kEnsembleFunction, 0, 0, "'doubled': the box doubled and shifted, one cut more per feature cut"},
    {"Bootstrap", kEnsembleFunction, 0, 1, "false"},
    {"FeatureScaling", kEnsembleFunction, 0, 0, "'bounds'"},
    {"KFold", kCvFunction, 2, 0, "10 (at most n)"},
    {"Seed", kCvFunction | kEnsembleFunction, 0, kMostSeed, "0"},
    {"Folds", kCvFunction, 1, 0, "from KFold and Seed"},
    {"Rule", kCvFunction, 0, 0, "'min'"},
    {"Threads", kFitFunction | kCvFunction | kPredictFunction | kLossFunction | kEnsembleFunction, 1, kMostThreads, "ZELKOR_THREADS, else every core"},
    {"Verbose", kCvFunction, 0, 1, "true"},
    {"MemoryLimit", kFitFunction | kCvFunction | kEnsembleFunction, 1, 0, "ZELKOR_MEMORY_LIMIT, else the memory available less a margin"},
};

// The table's rule of an option (it must be there).
const OptionRule& option_rule(const char* name);

// The bit of a toolbox function ("zelkor_fit", ...); 0 for none.
unsigned function_bit(const std::string& function);
