function post_install(desc)
% Run by pkg install. Octave shows a compiled module's help from the .m
% file of the same name in the module's own folder, so each module's help
% file moves next to it, into the package's architecture folder.

% SPDX-License-Identifier: GPL-3.0-or-later
modules = dir(fullfile(desc.dir, '*', '*.mex'));
for k = 1:numel(modules)
  [~, name] = fileparts(modules(k).name);
  help_file = fullfile(desc.dir, [name '.m']);
  if exist(help_file, 'file')
    [moved, message] = movefile(help_file, modules(k).folder);
    if ~moved
      error('zelkor:post_install:help', 'zelkor: could not move the help of %s next to it: %s', name, message);
    end
  end
end
end
