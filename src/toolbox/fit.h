// SPDX-License-Identifier: GPL-3.0-or-later
// One learning of zelkor_fit, for zelkor_fit itself and for the refit of
// zelkor_cv's best setting.
#pragma once

#include "toolbox/data.h"
#include "toolbox/model.h"
#include "toolbox/options.h"

struct CallContext;

// The model zelkor_fit(X, y, options...) makes from the rows it takes;
// given holds options of zelkor_fit's.
Model fit_model(const TrainingRows& rows, const GivenOptions& given, const CallContext& context);
