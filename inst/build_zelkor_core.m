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
%  CMake needed: the learning engine (src/engine with its subfolders) and
%  src/platform, with each module's entry point (src/gateway for
%  zelkor_core, src/toolbox for zelkor_mex, which the toolbox functions
%  call) and the host's interrupt check (src/host/octave or src/host/matlab;
%  MATLAB's needs libut, linked with -lut), as C++17 and without fused
%  multiply-add contraction (results are meant to be bit-exact: the last bit
%  of a cost decides ties in learning). Object files go to a temporary
%  folder, which is removed afterwards. It prints where it put each module.
%
%  See also zelkor_core, zelkor_fit, zelkor_demo.

% SPDX-License-Identifier: GPL-3.0-or-later
here = fileparts(mfilename('fullpath'));
if nargin < 1 || isempty(outdir)
  outdir = here;
end
src = fullfile(fileparts(here), 'src');
if ~exist(outdir, 'dir')
  mkdir(outdir);
end
outdir = absolute_folder(outdir);
names = {'zelkor_core', 'zelkor_mex'};
targets = cell(1, numel(names));
for k = 1:numel(names)
  targets{k} = build_module(names{k}, module_sources(src, names{k}), src, outdir);
end
if nargout > 0
  modules = targets;
end
end

function target = build_module(name, sources, src, outdir)
target = fullfile(outdir, [name '.' mexext]);
% A loaded module must not be overwritten under the running session.
clear(name);

scratch = tempname();
mkdir(scratch);
previous = cd(scratch);
try
  % The host's interrupt check is the one host-specific source.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    build_octave(src, [sources {fullfile(src, 'host', 'octave', 'interrupt.cpp')}], target);
  else
    build_matlab(src, [sources {fullfile(src, 'host', 'matlab', 'interrupt.cpp')}], outdir, name);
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

function sources = module_sources(src, name)
% The engine and the module's entry point. The standalone host layer stands
% in for Octave and MATLAB in the project's own tests and tools only.
sources = {};
parts = {'platform', 'engine', fullfile('engine', 'cells'), fullfile('engine', 'tree'), fullfile('engine', 'learn'), 'toolbox', 'mex'};
for p = 1:numel(parts)
  sources = [sources, folder_sources(fullfile(src, parts{p}))]; %#ok<AGROW>
end
if strcmp(name, 'zelkor_core')
  sources = [sources, folder_sources(fullfile(src, 'gateway'))];
else
  sources = [sources, folder_sources(fullfile(src, 'toolbox_mex'))];
end
end

function sources = folder_sources(folder)
listing = dir(fullfile(folder, '*.cpp'));
if isempty(listing)
  error('zelkor:build_zelkor_core:noSources', 'build_zelkor_core: no sources found under %s', folder);
end
sources = cell(1, numel(listing));
for k = 1:numel(listing)
  sources{k} = fullfile(folder, listing(k).name);
end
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

function build_octave(src, sources, target)
% mkoctfile takes extra compiler flags from the CXXFLAGS environment
% variable, in place of its own: keep those and add ours.
flags = [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' -std=c++17 -ffp-contract=off'];
saved = getenv('CXXFLAGS');
setenv('CXXFLAGS', flags);
try
  mex(['-I' src], '-o', target, sources{:});
catch failure
  setenv('CXXFLAGS', saved);
  rethrow(failure);
end
setenv('CXXFLAGS', saved);
end

function build_matlab(src, sources, outdir, name)
flags = 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off';
try
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if ~isempty(compiler) && ~isempty(strfind(compiler(1).Manufacturer, 'Microsoft'))
    flags = 'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise';
  end
catch
  % No compiler query available: keep the GCC/Clang flags.
end
% libut holds utIsInterruptPending, the interrupt check.
mex(['-I' src], '-outdir', outdir, '-output', name, flags, sources{:}, '-lut');
end
