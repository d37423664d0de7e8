// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox core's public header: everything a front end (the toolbox's
// MEX module, the Python module) calls. A front end converts its host's
// values to HostValue and back, and holds no rule of its own: the options
// with their types, ranges and defaults, the checks of X, y, weights and
// bounds, label encoding, scaling, the default grid, folds, the model and
// its check live here, once.
//
// Every failure is an engine Failure whose identifier is
// zelkor:<function>:<what> and whose message starts with "<function>: ".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "toolbox/host_value.h"
#include "toolbox/model.h"

// What a call gets from its front end.
struct CallContext {
  // The toolbox function the call serves ("zelkor_fit", "zelkor_predict",
  // "zelkor_cv", ...): it names the call in messages and identifiers.
  std::string function;
  // What the engine prints, and the host's interrupt check; called on the
  // calling thread only.
  Hooks hooks;
  // Progress lines of a long call, on the calling thread; may be empty.
  std::function<void(const std::string& line)> progress;
};

// model = zelkor_fit(X, y, name, value, ...): X n x d, y n labels, then
// name/value pairs. Returns the model's struct.
HostValue toolbox_fit(const HostValue& x, const HostValue& y, const std::vector<HostValue>& options,
                      const CallContext& context);

struct Prediction {
  HostValue label;  // m x 1, in the type of the model's class names
  HostValue score;  // m x K class shares (0 x 0 when not asked for)
  HostValue node;   // m x 1, the 1-based leaf reached
};

// [label, score, node] = zelkor_predict(model, X, name, value, ...); the
// shares are made only when asked for.
Prediction toolbox_predict(const HostValue& model, const HostValue& x, const std::vector<HostValue>& options,
                           const CallContext& context, bool with_scores = true);

// cv = zelkor_cv(X, y, name, value, ...): the cross-validation's struct,
// its Model field the refit on all the data.
HostValue toolbox_cv(const HostValue& x, const HostValue& y, const std::vector<HostValue>& options,
                     const CallContext& context);

struct Loss {
  HostValue loss;       // the weighted share of the rows predicted wrongly
  HostValue confusion;  // K x K: rows of true class i predicted as class j
};

// [loss, confusion] = zelkor_loss(model, X, y, name, value, ...): rows
// without a label are left out; a prediction without a class counts as
// wrong, and in no column of the confusion matrix.
Loss toolbox_loss(const HostValue& model, const HostValue& x, const HostValue& y,
                  const std::vector<HostValue>& options, const CallContext& context);

// importance = zelkor_importance(model): per feature, the sum over its
// cuts of the cost a cut saves (the node's cost as a leaf less its two
// halves' costs as leaves), divided by the sum over all cuts.
HostValue toolbox_importance(const HostValue& model, const CallContext& context);

// ens = zelkor_ensemble(X, y, name, value, ...): many trees on shifted
// grids, voting by their averaged class shares (ensemble.h). Every function
// above that takes a model takes an ensemble too: zelkor_predict averages
// the trees' shares (node: each tree's leaf, m x NumTrees), zelkor_loss
// measures its labels, zelkor_importance gives its averaged importance.
HostValue toolbox_ensemble(const HostValue& x, const HostValue& y, const std::vector<HostValue>& options,
                           const CallContext& context);

// Fails unless value is a valid model or ensemble; for the functions that
// only look at one (zelkor_view, zelkor_plot).
void toolbox_check_model(const HostValue& value, const CallContext& context);
