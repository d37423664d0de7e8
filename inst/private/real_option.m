function value = real_option(caller, given, name, default)
% Option name of the struct given as a real, finite double, or default when
% it is absent; a bad value is refused with the identifier
% zelkor:<caller>:<name>.

% SPDX-License-Identifier: GPL-3.0-or-later
if ~isfield(given, name)
  value = default;
  return;
end
value = given.(name);
if ~(isnumeric(value) || islogical(value)) || ~isreal(value) || isempty(value) || issparse(value) || ...
   ~all(isfinite(double(value(:))))
  error(['zelkor:' caller ':' name], '%s: %s must be real and finite (no NaN or Inf)', caller, name);
end
value = double(value);
end
