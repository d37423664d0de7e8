function value = integer_option(caller, given, name, default, lowest, highest)
% Option name as one whole number in lowest..highest, or default when it is
% absent.

% SPDX-License-Identifier: GPL-3.0-or-later
value = real_option(caller, given, name, default);
if numel(value) ~= 1 || value ~= round(value) || value < lowest || value > highest
  if highest - lowest < 8
    error(['zelkor:' caller ':' name], '%s: %s must be one of %s', caller, name, mat2str(lowest:highest));
  end
  error(['zelkor:' caller ':' name], '%s: %s must be an integer in %d..%d', caller, name, lowest, highest);
end
end
