% zelkor: exactly optimal dyadic decision trees.
%
% Learning and prediction
%   zelkor_fit        - Learn an exactly optimal dyadic decision tree from labelled data.
%   zelkor_predict    - Classify observations with a tree from zelkor_fit.
%
% The tree
%   zelkor_view       - Show a tree from zelkor_fit as indented text, one line per node.
%   zelkor_plot       - Draw the leaves of a tree from zelkor_fit, coloured by class.
%
% The compiled module
%   zelkor_core       - Learn an optimal dyadic decision tree, classify with it, measure it.
%
% Examples and building
%   zelkor_demo       - Learn a two-class problem and draw the leaves of the optimal tree.
%   build_zelkor_core - Compile the zelkor_core and zelkor_mex modules with mex.

% SPDX-License-Identifier: GPL-3.0-or-later
