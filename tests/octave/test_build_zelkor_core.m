
% SPDX-License-Identifier: GPL-3.0-or-later
## End-to-end: build_zelkor_core, the build without CMake, compiles both
## modules from src/modules.txt into the folder it is given, and they answer
## as the modules of the CMake build do: the same six results and printed
## lines from zelkor_core, the same refusal from zelkor_mex.
1;

function [r, printed] = learned(args)
  r = cell(1, 6);
  printed = evalc("[r{:}] = zelkor_core(args{:});");
endfunction

function failure = refusal()
  failure = [];
  try
    zelkor_mex();
  catch failure
  end_try_catch
  if (isempty(failure))
    error("zelkor_mex without arguments must be refused");
  endif
endfunction

root = fileparts(fileparts(fileparts(mfilename("fullpath"))));
k = 1:400;
x = [mod(k * 0.6180339887, 1); mod(k * 0.7548776662, 1)];
labels = double(x(1, :) + 0.5 * x(2, :) > 0.7);
test = [mod((1:50) * 0.3247179572, 1); mod((1:50) * 0.4301597090, 1)];
args = {x, labels, test, [4 4], 1, "penalty", 2, "pen_wt", 0.05, "expermode", 2};

% The CMake build's modules come first on the path.
[want, want_printed] = learned(args);
want_refusal = refusal();

outdir = tempname();
saved_path = path();
% Unoptimised, which halves the build: the results must not change with
% the optimisation anyway.
saved_flags = getenv("CXXFLAGS");
setenv("CXXFLAGS", "-O0");
unwind_protect
  addpath(fullfile(root, "inst"), "-begin");
  if (! strcmp(which("build_zelkor_core"), fullfile(root, "inst", "build_zelkor_core.m")))
    error("not the checkout's build_zelkor_core: %s", which("build_zelkor_core"));
  endif
  modules = build_zelkor_core(outdir);
  built = {fullfile(outdir, ["zelkor_core." mexext()]), fullfile(outdir, ["zelkor_mex." mexext()])};
  if (! isequal(sort(modules), sort(built)))
    error("build_zelkor_core returned %s", strjoin(modules, ", "));
  endif

  addpath(outdir, "-begin");
  clear zelkor_core zelkor_mex;
  for m = 1:numel(built)
    [~, name] = fileparts(built{m});
    if (! strcmp(which(name), built{m}))
      error("%s comes from %s, not from the folder built into", name, which(name));
    endif
  endfor
  [got, got_printed] = learned(args);
  for slot = 1:6
    if (! isequaln(got{slot}, want{slot}))
      error("zelkor_core result %d differs from the CMake build's", slot);
    endif
  endfor
  if (! strcmp(got_printed, want_printed))
    error("zelkor_core printed other lines than the CMake build's:\n%s\n---\n%s", got_printed, want_printed);
  endif
  got_refusal = refusal();
  if (! strcmp(got_refusal.identifier, want_refusal.identifier)
      || ! strcmp(got_refusal.message, want_refusal.message))
    error("zelkor_mex refused with %s (%s), the CMake build's with %s (%s)", got_refusal.identifier,
          got_refusal.message, want_refusal.identifier, want_refusal.message);
  endif
  if (strcmp(got_refusal.identifier, "zelkor:zelkor_mex:missing"))
    error("zelkor_mex's help file answered, not the module");
  endif
unwind_protect_cleanup
  setenv("CXXFLAGS", saved_flags);
  clear zelkor_core zelkor_mex;
  path(saved_path);
  if (exist(outdir, "dir"))
    ask = confirm_recursive_rmdir(false);
    rmdir(outdir, "s");
    confirm_recursive_rmdir(ask);
  endif
end_unwind_protect
