% zelkor: exactly optimal dyadic decision trees.
%
% Learning and prediction
%   zelkor_fit        - Learn an exactly optimal dyadic decision tree from labelled data.
%   zelkor_predict    - Classify observations with a tree from zelkor_fit.
%   zelkor_cv         - Choose a tree's settings by k-fold cross-validation over a grid.
%   zelkor_ensemble   - Learn an ensemble of exact dyadic trees on shifted grids.
%   zelkor_loss       - The weighted misclassification of a tree on labelled data.
%
% The tree
%   zelkor_view       - Show a tree from zelkor_fit as indented text, or draw it as boxes and lines.
%   zelkor_plot       - Draw the leaves of a tree from zelkor_fit, coloured by class.
%   zelkor_importance - How much each feature's cuts lower a tree's cost.
%
% The compiled module
%   zelkor_core       - Learn an optimal dyadic decision tree, classify with it, measure it.
%
% Examples
%   zelkor_demo       - Learn a two-class problem and draw the leaves of the optimal tree.
%
% Wide data: zelkor_fit's and zelkor_cv's 'MaxDepth' (the most cuts on any
% path over all features) learns the optimal tree within a depth budget; on
% data too wide for every feature's cuts in full, the defaults use one
% (help zelkor_fit, THE DEFAULT CUTS).
%
% In a source checkout, without the package, build_zelkor_core compiles the
% modules with mex (help build_zelkor_core).

% SPDX-License-Identifier: GPL-3.0-or-later
% Installed, this file is the Contents.m of the package's folder zelkor,
% where post_install puts it: Octave's help zelkor reads the Contents.m of
% a folder of that name on the path, and the lines below put it there.
% PKG_ADD: addpath(fullfile(fileparts(mfilename('fullpath')), 'zelkor'));
% PKG_DEL: rmpath(fullfile(fileparts(mfilename('fullpath')), 'zelkor'));
