function modules = build_zelkor_core(outdir)
%BUILD_ZELKOR_CORE  Compile the zelkor_core and zelkor_mex modules with mex.
%
%  build_zelkor_core()        builds zelkor_core.<mexext> and
%                             zelkor_mex.<mexext> in the folder of this
%                             script, beside the help files and the toolbox
%                             functions (zelkor_fit and the others)
%  build_zelkor_core(outdir)  builds them in outdir (created when missing)
%  modules = build_zelkor_core(...)  also returns their paths, a cell array
%
%  Works in GNU Octave (mex, that is mkoctfile --mex) and in MATLAB (mex with
%  a configured C++ compiler). It compiles the modules' sources alone, no
%  CMake needed, as src/modules.txt lists them: for each module the *.cpp of
%  its layers' folders (the platform layer, the learning engine, the toolbox
%  core, the MEX layer, and the module's front end: src/gateway for
%  zelkor_core, src/toolbox_mex for zelkor_mex, which the toolbox functions
%  call) and the host's own layer (src/host/octave or src/host/matlab;
%  MATLAB's needs libut, -lut), with the list's compile flags: C++17 and no
%  fused multiply-add contraction (results are meant to be bit-exact: the
%  last bit of a cost decides ties in learning). Object files go to a
%  temporary folder, which is removed afterwards. It prints where it put
%  each module.
%
%  See also zelkor_core, zelkor_fit, zelkor_demo.

% SPDX-License-Identifier: GPL-3.0-or-later
here = fileparts(mfilename('fullpath'));
if nargin < 1 || isempty(outdir)
  outdir = here;
end
src = fullfile(fileparts(here), 'src');
list = read_list(fullfile(src, 'modules.txt'));
if ~exist(outdir, 'dir')
  mkdir(outdir);
end
outdir = absolute_folder(outdir);
names = list_keys(list, 'layers.');
targets = cell(1, numel(names));
for k = 1:numel(names)
  targets{k} = build_module(names{k}, list, src, outdir);
end
if nargout > 0
  modules = targets;
end
end

function target = build_module(name, list, src, outdir)
target = fullfile(outdir, [name '.' mexext]);
% A loaded module must not be overwritten under the running session.
clear(name);

% The host's own layer (its interrupt check) is the one host-specific part;
% the standalone host stands in for Octave and MATLAB in the project's own
% tests and tools only.
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  sources = [module_sources(list, src, name), folder_sources(list_value(list, 'host.octave'), src)];
else
  sources = [module_sources(list, src, name), folder_sources(list_value(list, 'host.matlab'), src)];
end
scratch = tempname();
mkdir(scratch);
previous = cd(scratch);
try
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    build_octave(src, sources, [joined(list_value(list, 'flags')) joined(list_value(list, 'optimise'))], target);
  else
    build_matlab(src, sources, list, outdir, name);
  end
catch failure
  cd(previous);
  remove_folder(scratch);
  rethrow(failure);
end
cd(previous);
remove_folder(scratch);

if ~exist(target, 'file')
  error('zelkor:build_zelkor_core:missingModule', 'build_zelkor_core: the compiler reported success but %s is missing', target);
end
clear(name);
rehash();
fprintf('build_zelkor_core: built %s\n', target);
if ~strcmp(which(name), target)
  fprintf('build_zelkor_core: to use it, put %s first on the path: addpath(''%s'')\n', outdir, outdir);
end
end

function sources = module_sources(list, src, name)
% The sources of the module's layers, and its entry. Every module's entry
% stays out of the layers: each module has its own.
layers = list_value(list, ['layers.' name]);
if isempty(layers)
  error('zelkor:build_zelkor_core:badList', 'build_zelkor_core: src/modules.txt lists no layers for %s', name);
end
sources = {};
for k = 1:numel(layers)
  folders = list_value(list, ['folders.' layers{k}]);
  if isempty(folders)
    error('zelkor:build_zelkor_core:badList', 'build_zelkor_core: src/modules.txt lists no folders for the layer %s', layers{k});
  end
  sources = [sources, folder_sources(folders, src)]; %#ok<AGROW>
end
entries = {};
modules = list_keys(list, 'entry.');
for k = 1:numel(modules)
  entries = [entries, source_paths(list_value(list, ['entry.' modules{k}]), src)]; %#ok<AGROW>
end
sources = [sources(~ismember(sources, entries)), source_paths(list_value(list, ['entry.' name]), src)];
end

function sources = folder_sources(folders, src)
% Every *.cpp directly in the folders (given relative to src, as the list
% has them).
sources = {};
for f = 1:numel(folders)
  folder = fullfile(src, strrep(folders{f}, '/', filesep));
  listing = dir(fullfile(folder, '*.cpp'));
  if isempty(listing)
    error('zelkor:build_zelkor_core:noSources', 'build_zelkor_core: no sources found under %s', folder);
  end
  for k = 1:numel(listing)
    sources{end + 1} = fullfile(folder, listing(k).name); %#ok<AGROW>
  end
end
end

function paths = source_paths(files, src)
% The files, given relative to src as the list has them; folder_sources
% spells the same file the same way.
paths = cell(1, numel(files));
for k = 1:numel(files)
  [folder, base, extension] = fileparts(strrep(files{k}, '/', filesep));
  paths{k} = fullfile(fullfile(src, folder), [base extension]);
end
end

function list = read_list(file)
% The "name = words" lines of the list, as names and cell arrays of words;
% '#' starts a comment line.
content = fileread(file);
lines = regexp(content, '\r?\n', 'split');
list = struct('names', {{}}, 'values', {{}});
for k = 1:numel(lines)
  entry = strtrim(lines{k});
  if isempty(entry) || entry(1) == '#'
    continue;
  end
  equals = find(entry == '=', 1);
  if isempty(equals)
    error('zelkor:build_zelkor_core:badList', 'build_zelkor_core: %s: not a "name = words" line: %s', file, entry);
  end
  value = strtrim(entry(equals + 1:end));
  if isempty(value)
    words = {};
  else
    words = regexp(value, '\s+', 'split');
  end
  list.names{end + 1} = strtrim(entry(1:equals - 1));
  list.values{end + 1} = words;
end
end

function words = list_value(list, name)
% The words of the line name, none when the list lacks it.
index = find(strcmp(list.names, name), 1);
if isempty(index)
  words = {};
else
  words = list.values{index};
end
end

function keys = list_keys(list, prefix)
% What follows prefix in the names that start with it, in the list's order.
keys = {};
for k = 1:numel(list.names)
  if strncmp(list.names{k}, prefix, numel(prefix))
    keys{end + 1} = list.names{k}(numel(prefix) + 1:end); %#ok<AGROW>
  end
end
end

function joined_words = joined(words)
% The words, each after a space.
joined_words = sprintf(' %s', words{:});
end

function folder = absolute_folder(folder)
previous = cd(folder);
folder = pwd();
cd(previous);
end

function remove_folder(folder)
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  % Octave would otherwise ask before removing a folder with files in it.
  ask = confirm_recursive_rmdir(false);
  rmdir(folder, 's');
  confirm_recursive_rmdir(ask);
else
  rmdir(folder, 's');
end
end

function build_octave(src, sources, flags, target)
% mkoctfile takes extra compiler flags from the CXXFLAGS environment
% variable, in place of its own: keep those and add ours.
saved = getenv('CXXFLAGS');
setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) flags]);
try
  mex(['-I' src], '-o', target, sources{:});
catch failure
  setenv('CXXFLAGS', saved);
  rethrow(failure);
end
setenv('CXXFLAGS', saved);
end

function build_matlab(src, sources, list, outdir, name)
flags = ['CXXFLAGS=$CXXFLAGS' joined(list_value(list, 'flags')) joined(list_value(list, 'optimise'))];
try
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if ~isempty(compiler) && ~isempty(strfind(compiler(1).Manufacturer, 'Microsoft'))
    flags = ['COMPFLAGS=$COMPFLAGS' joined(list_value(list, 'flags.msvc')) joined(list_value(list, 'optimise.msvc'))];
  end
catch
  % No compiler query available: keep the GCC/Clang flags.
end
% The host's libraries: MATLAB's libut holds utIsInterruptPending, the
% interrupt check.
libraries = list_value(list, 'libs.matlab');
mex(['-I' src], '-outdir', outdir, '-output', name, flags, sources{:}, libraries{:});
end
