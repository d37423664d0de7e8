
% SPDX-License-Identifier: GPL-3.0-or-later
## End-to-end: a call learns the same on one thread as on every core (the
## default) and on three, to the last bit of every result and printed line;
## ZELKOR_THREADS is read at every call, and a bad value is refused.
1;

function [r, printed] = learned(args)
  r = cell(1, 6);
  printed = evalc("[r{:}] = zelkor_core(args{:});");
endfunction

## Levels of tens of thousands of cells, so that every core gets work.
n = 60000;
k = 1:n;
x = [mod(k * 0.6180339887, 1); mod(k * 0.7548776662, 1)];
labels = double(x(1, :) + 0.5 * x(2, :) > 0.7);
flip = mod(k * 0.5698402910, 1) < 0.1;
labels(flip) = 1 - labels(flip);
test = [mod((1:500) * 0.3247179572, 1); mod((1:500) * 0.4301597090, 1)];
args = {x, labels, test, [9 9], 1, "penalty", 2, "pen_wt", 0.05, "expermode", 2};

saved = getenv("ZELKOR_THREADS");
unwind_protect
  setenv("ZELKOR_THREADS", "1");
  [one, one_printed] = learned(args);
  if (! (one{5} > 100))
    error("a problem worth learning: %d leaves", one{5});
  endif
  unsetenv("ZELKOR_THREADS");
  [all_cores, all_printed] = learned(args);
  setenv("ZELKOR_THREADS", "3");
  [three, three_printed] = learned(args);
  for slot = 1:6
    if (! isequaln(one{slot}, all_cores{slot}) || ! isequaln(one{slot}, three{slot}))
      error("result %d differs between thread counts", slot);
    endif
  endfor
  if (! strcmp(one_printed, all_printed) || ! strcmp(one_printed, three_printed))
    error("printed lines differ between thread counts:\n%s\n---\n%s", one_printed, all_printed);
  endif
  if (isempty(strfind(one_printed, "dictionary size:")))
    error("no progress lines printed:\n%s", one_printed);
  endif

  setenv("ZELKOR_THREADS", "many");
  message = "";
  try
    learned(args);
  catch err
    message = err.message;
  end_try_catch
  expected = "zelkor_core: ZELKOR_THREADS is \"many\"; it must be a whole number of threads from 1 to 1024";
  if (! strcmp(message, expected))
    error("a bad ZELKOR_THREADS gave \"%s\"", message);
  endif

  % The toolbox's 'Threads': the same model on one thread and on eight, and
  % ZELKOR_THREADS as it was afterwards.
  setenv("ZELKOR_THREADS", "2");
  X = [(1:4000)' / 4000, mod(97 * (1:4000)', 4000) / 4000];
  y = mod(floor(8 * X(:, 1)) + floor(8 * X(:, 2)), 3);
  one = zelkor_fit(X, y, "MaxCuts", 7, "Threads", 1);
  eight = zelkor_fit(X, y, "MaxCuts", 7, "Threads", 8);
  if (! isequal(one, eight) || one.NumLeaves < 10)
    error("zelkor_fit on 1 and 8 threads gave other models (%d and %d leaves)", one.NumLeaves, eight.NumLeaves);
  endif
  if (! strcmp(getenv("ZELKOR_THREADS"), "2"))
    error("zelkor_fit left ZELKOR_THREADS at \"%s\"", getenv("ZELKOR_THREADS"));
  endif
  % zelkor_predict shares many observations out: the same labels and leaves.
  Z = [mod(37 * (1:300000)', 300001) / 300001, mod(101 * (1:300000)', 299999) / 299999];
  [label1, ~, node1] = zelkor_predict(one, Z, "Threads", 1);
  [label8, ~, node8] = zelkor_predict(one, Z, "Threads", 8);
  if (! isequal(label1, label8) || ! isequal(node1, node8) || numel(unique(node1)) < 10)
    error("zelkor_predict on 1 and 8 threads disagreed");
  endif
  if (! strcmp(getenv("ZELKOR_THREADS"), "2"))
    error("zelkor_predict left ZELKOR_THREADS at \"%s\"", getenv("ZELKOR_THREADS"));
  endif
unwind_protect_cleanup
  if (isempty(saved))
    unsetenv("ZELKOR_THREADS");
  else
    setenv("ZELKOR_THREADS", saved);
  endif
end_unwind_protect
