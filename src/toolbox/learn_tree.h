// Learning for the toolbox: the problem handed to the engine, the optimal
// tree handed back as flat arrays.
#pragma once

#include "toolbox/fit_arguments.h"
#include "toolbox/model_tree.h"

ModelTree learn_tree(const FitProblem& problem);
