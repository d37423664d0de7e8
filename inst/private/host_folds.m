function options = host_folds(options)
%HOST_FOLDS  A cvpartition given as 'Folds', as the fold of each row.
%
%  options = host_folds(options) replaces a cvpartition object given as
%  the value of 'Folds' by the fold index of each row: row i is in fold k
%  when it is in the k-th test set. Other values are passed on as they are.
%
%  See also zelkor_cv.

% SPDX-License-Identifier: GPL-3.0-or-later
for k = 1:2:numel(options) - 1
  if ischar(options{k}) && strcmpi(options{k}, 'Folds') && isa(options{k + 1}, 'cvpartition')
    partition = options{k + 1};
    folds = zeros(partition.NumObservations, 1);
    for f = 1:partition.NumTestSets
      folds(test(partition, f)) = f;
    end
    options{k + 1} = folds;
  end
end
end
