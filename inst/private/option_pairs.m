function given = option_pairs(args, caller, known, first)
%OPTION_PAIRS  The name, value pairs of a function that draws or shows a model.
%
%  given = option_pairs(args, caller, known, first) reads args as name,
%  value pairs whose names are among known (in any case) and gives a struct
%  of the values by the names' spelling in known; the last of a repeated
%  name wins. first is the position of args{1} in the caller's inputs, for
%  messages. Errors carry the identifiers zelkor:<caller>:options and
%  zelkor:<caller>:unknownOption. (zelkor_fit, zelkor_predict and zelkor_cv
%  have the module read their options.)
%
%  See also zelkor_view, zelkor_plot.

% SPDX-License-Identifier: GPL-3.0-or-later
if mod(numel(args), 2) ~= 0
  error(['zelkor:' caller ':options'], '%s: options come in name, value pairs', caller);
end
given = struct();
for k = 1:2:numel(args)
  name = args{k};
  if ~ischar(name)
    error(['zelkor:' caller ':options'], '%s: input %d must be an option name', caller, k + first - 1);
  end
  match = find(strcmpi(name, known), 1);
  if isempty(match)
    error(['zelkor:' caller ':unknownOption'], '%s: unknown option ''%s''; the options are %s', caller, name, ...
          strtrim(sprintf('''%s'' ', known{:})));
  end
  given.(known{match}) = args{k + 1};
end
end
