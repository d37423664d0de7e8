function names = class_texts(names)
%CLASS_TEXTS  A model's class names as a K x 1 cell array of texts.
%
%  names = class_texts(model.ClassNames) writes numbers as %.6g, logical
%  classes as false and true, and char rows without their trailing blanks.
%
%  See also zelkor_view, zelkor_plot.

% SPDX-License-Identifier: GPL-3.0-or-later
if ischar(names)
  names = cellstr(names);
elseif islogical(names)
  words = {'false'; 'true'};
  names = words(double(names(:)) + 1);
elseif isnumeric(names)
  names = arrayfun(@(v) sprintf('%.6g', double(v)), names(:), 'UniformOutput', false);
else
  names = names(:);
end
end
