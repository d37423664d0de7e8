function colors = class_colors(K)
%CLASS_COLORS  K x 3 RGB colours, one per class: blue, red, then further distinct colours.
%
%  See also zelkor_view, zelkor_plot.

% SPDX-License-Identifier: GPL-3.0-or-later
base = [0.10 0.20 0.65; 0.70 0.10 0.10; 0.10 0.55 0.15; 0.85 0.55 0.00; 0.50 0.15 0.60; 0.00 0.55 0.60; 0.45 0.30 0.15];
colors = base(mod(0:K - 1, size(base, 1)) + 1, :);
end
