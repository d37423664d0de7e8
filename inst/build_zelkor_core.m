function module = build_zelkor_core(outdir)
%BUILD_ZELKOR_CORE  Compile the zelkor_core module with the mex command.
%
%  build_zelkor_core()        builds zelkor_core.<mexext> in the folder of
%                             this script, beside the zelkor_core help file
%  build_zelkor_core(outdir)  builds it in outdir (created when missing)
%  module = build_zelkor_core(...)  also returns the path of the module
%
%  Works in GNU Octave (mex, that is mkoctfile --mex) and in MATLAB (mex with
%  a configured C++ compiler). It compiles the module's sources alone, no
%  CMake needed: src/gateway, src/platform and src/engine (with its
%  subfolders) of the project and the host's interrupt check (src/host/octave
%  or src/host/matlab; MATLAB's needs libut, linked with -lut), as C++17 and without fused multiply-add contraction (results are
%  meant to be bit-exact: the last bit of a cost decides ties in learning).
%  Object files go to a temporary folder, which is removed afterwards.
%
%  See also zelkor_core, zelkor_demo.

here = fileparts(mfilename('fullpath'));
if nargin < 1 || isempty(outdir)
  outdir = here;
end
src = fullfile(fileparts(here), 'src');
sources = module_sources(src);
if ~exist(outdir, 'dir')
  mkdir(outdir);
end
outdir = absolute_folder(outdir);
target = fullfile(outdir, ['zelkor_core.' mexext]);

% A loaded module must not be overwritten under the running session.
clear('zelkor_core');

scratch = tempname();
mkdir(scratch);
previous = cd(scratch);
try
  % The host's interrupt check is the one host-specific source.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    build_octave(src, [sources {fullfile(src, 'host', 'octave', 'interrupt.cpp')}], target);
  else
    build_matlab(src, [sources {fullfile(src, 'host', 'matlab', 'interrupt.cpp')}], outdir);
  end
catch failure
  cd(previous);
  remove_folder(scratch);
  rethrow(failure);
end
cd(previous);
remove_folder(scratch);

if ~exist(target, 'file')
  error('build_zelkor_core: the compiler reported success but %s is missing', target);
end
clear('zelkor_core');
rehash();
fprintf('build_zelkor_core: built %s\n', target);
if ~strcmp(which('zelkor_core'), target)
  fprintf('build_zelkor_core: to use it, put %s first on the path: addpath(''%s'')\n', outdir, outdir);
end
if nargout > 0
  module = target;
end
end

function sources = module_sources(src)
% Everything but the standalone host layer, which stands in for Octave and
% MATLAB in the project's own tests and tools.
sources = {};
parts = {'gateway', 'platform', 'engine', fullfile('engine', 'cells'), fullfile('engine', 'tree'), ...
         fullfile('engine', 'learn')};
for p = 1:numel(parts)
  listing = dir(fullfile(src, parts{p}, '*.cpp'));
  for k = 1:numel(listing)
    sources{end + 1} = fullfile(src, parts{p}, listing(k).name); %#ok<AGROW>
  end
end
if isempty(sources)
  error('build_zelkor_core: no sources found under %s', src);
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

function build_matlab(src, sources, outdir)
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
mex(['-I' src], '-outdir', outdir, '-output', 'zelkor_core', flags, sources{:}, '-lut');
end
