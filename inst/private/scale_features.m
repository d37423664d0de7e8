function U = scale_features(X, bounds)
%SCALE_FEATURES  Map the rows of X into the unit cube by the toolbox's bounds.
%
%  U = scale_features(X, bounds) gives (x - lo) ./ (hi - lo) for each
%  feature, with lo = bounds(1, :) and hi = bounds(2, :); a feature with
%  hi == lo maps to 0, and a value outside [lo, hi] to the nearest face.
%
%  See also zelkor_fit, zelkor_predict.

% SPDX-License-Identifier: GPL-3.0-or-later
lo = bounds(1, :);
span = bounds(2, :) - lo;
U = bsxfun(@rdivide, bsxfun(@minus, X, lo), span);
U(:, span == 0) = 0;
U = min(max(U, 0), 1);
end
