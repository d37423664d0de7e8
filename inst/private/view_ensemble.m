function text = view_ensemble(ens)
% zelkor_view of an ensemble: what it is, how it was learned, what it
% measures of itself, and its trees' sizes.

% SPDX-License-Identifier: GPL-3.0-or-later
classes = class_texts(ens.ClassNames);
names = feature_names(ens);
leaves = arrayfun(@(t) t.NumLeaves, ens.Trees);
depths = arrayfun(@(t) t.Depth, ens.Trees);
text = sprintf('Ensemble of %d trees on %d features; classes %s\n', ens.NumTrees, ens.NumFeatures, ...
               strjoin(classes(:)', ' '));
text = [text, sprintf('  shift %s, feature scaling %s, bootstrap %s, seed %d\n', ens.Shift, ens.FeatureScaling, ...
                      mat2str(logical(ens.Bootstrap)), ens.Seed)];
text = [text, sprintf('  penalty %s: mode %d, kind %d, weight %s, leaf cost %g\n', ens.PenaltyChoice, ens.Mode, ...
                      ens.Penalty, mat2str(ens.PenaltyWeight, 4), ens.LeafCost)];
text = [text, sprintf('  cuts per feature %s (each tree one more on the features cut when shifted), depth budget %g\n', ...
                      mat2str(ens.MaxCuts), ens.MaxDepth)];
text = [text, sprintf('  leaves per tree %g to %g (mean %.1f), depth %g to %g\n', min(leaves), max(leaves), ...
                      mean(leaves), min(depths), max(depths))];
text = [text, sprintf('  training error %.4g', ens.ResubstitutionLoss)];
if ~isnan(ens.OOBError)
  text = [text, sprintf(', out-of-bag error %.4g', ens.OOBError)];
end
text = [text, sprintf('\n')];
[~, order] = sort(-ens.Importance);
shown = order(1:min(5, numel(order)));
parts = arrayfun(@(j) sprintf('%s %.3f', names{j}, ens.Importance(j)), shown, 'UniformOutput', false);
text = [text, sprintf('  importance: %s\n', strjoin(parts, ', '))];
end
