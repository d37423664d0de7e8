function post_install(desc)
% Run by pkg install with the package's description. The compiled modules
% go to the architecture folder, fullfile(desc.archprefix, <arch>): inside
% the package's folder desc.dir for a user's install, apart from it for a
% global one or when pkg prefix names two folders. Octave shows a compiled
% module's help from the .m file of the same name in the module's own
% folder, and the same file anywhere else on the path would stand in for
% the module. So each module's help file moves from the package's folder to
% its module's. Contents.m moves to the package's folder zelkor, which the
% package puts on the path when it is loaded, for help zelkor.

% SPDX-License-Identifier: GPL-3.0-or-later
arch_prefix = desc.dir;
if isfield(desc, 'archprefix') && ~isempty(desc.archprefix)
  arch_prefix = desc.archprefix;
end
modules = dir(fullfile(arch_prefix, '*', '*.mex'));
for k = 1:numel(modules)
  [~, name] = fileparts(modules(k).name);
  move_into(fullfile(desc.dir, [name '.m']), modules(k).folder, ['the help of ' name]);
end
contents = fullfile(desc.dir, 'zelkor');
if ~exist(contents, 'dir') && ~mkdir(contents)
  error('zelkor:post_install:contents', 'zelkor: could not make the folder %s', contents);
end
move_into(fullfile(desc.dir, 'Contents.m'), contents, 'Contents.m');
end

function move_into(file, folder, what)
if exist(file, 'file')
  [moved, message] = movefile(file, folder);
  if ~moved
    error('zelkor:post_install:move', 'zelkor: could not move %s to %s: %s', what, folder, message);
  end
end
end
