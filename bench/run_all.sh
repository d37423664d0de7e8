#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the learning benchmark, each case in its own process, and prints one
# table. Build first with ZELKOR_BUILD_BENCH on and a Release build type.
#
#   bench/run_all.sh [-b BUILD_DIR] [-p packed|plain|both] [-c "CASE ..."]
#                    [-o "ORDER ..."] [-t SECONDS] [-l LOG_DIR] [-r RUNS]
#                    [-n "THREADS ..."]
#
#   -b  build directory holding bench/bench_learning (default: build)
#   -p  learning path(s) to run (default: packed)
#   -c  cases to run, space separated (default: all; bench_learning --list)
#   -o  arrival orders to run every case in: random, ascending, descending,
#       by_class (default: each case's own, as bench_learning --list shows)
#   -t  time limit per case in seconds (default: 600); a case over it is
#       shown as "timeout"
#   -l  directory for each run's full report (default: a new temporary one)
#   -r  runs of each case; the table shows the fastest (default: 1). On a
#       shared or virtual machine single runs vary by 20% or more.
#   -n  thread counts to run each case with, e.g. "1 2 4 8 all" (default: 1);
#       with more than one, a scaling table follows
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
paths="packed"
cases=""
orders=""
limit=600
logs=""
runs=1
thread_counts=1

while getopts "b:p:c:o:t:l:r:n:h" flag; do
  case "$flag" in
    b) build="$OPTARG" ;;
    p) paths="$OPTARG" ;;
    c) cases="$OPTARG" ;;
    o) orders="$OPTARG" ;;
    t) limit="$OPTARG" ;;
    l) logs="$OPTARG" ;;
    r) runs="$OPTARG" ;;
    n) thread_counts="$OPTARG" ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done
[ "$paths" = both ] && paths="packed plain"
# "all" is every core, as bench_learning counts them; its rows report the
# number, and the scaling table matches rows by it.
cores="$(getconf _NPROCESSORS_ONLN)"
thread_counts="$(for t in $thread_counts; do if [ "$t" = all ]; then echo "$cores"; else echo "$t"; fi; done | tr '\n' ' ')"
for path in $paths; do
  case "$path" in packed|plain) ;; *) echo "unknown path: $path" >&2; exit 2 ;; esac
done

program="$build/bench/bench_learning"
if [ ! -x "$program" ]; then
  echo "no $program: build with -DZELKOR_BUILD_BENCH=ON first" >&2
  exit 2
fi
listing="$("$program" --list)"  # each line: a case, then its orders
[ -n "$cases" ] || cases="$(echo "$listing" | cut -d' ' -f1 | tr '\n' ' ')"
[ -n "$logs" ] || logs="$(mktemp -d "${TMPDIR:-/tmp}/bench_learning.XXXXXX")"
mkdir -p "$logs"

# A row's fields: case, path, order, threads, max cells/level, merge steps,
# seconds (7), merge steps/s, peak MB (9), bytes/live cell, root ctr (11), leaves.
header=$'case\tpath\torder\tthreads\tmax cells/level\tmerge steps\tlearning s\tmerge steps/s\tpeak MB\tbytes/live cell\troot ctr\tleaves'
rows=""
for name in $cases; do
  case_orders="$orders"
  [ -n "$case_orders" ] || case_orders="$(echo "$listing" | awk -v c="$name" '$1 == c { $1 = ""; print }')"
  [ -n "$case_orders" ] || case_orders="random"   # an unknown case: bench_learning says so below
  for order in $case_orders; do
    for path in $paths; do
      for threads in $thread_counts; do
        log="$logs/$name.$order.$path.t$threads.txt"
        status=0
        row=""
        for run in $(seq "$runs"); do
          timeout --signal=KILL "$limit" "$program" --case "$name" --path "$path" --order "$order" \
            --threads "$threads" >"$log.$run" 2>&1 || status=$?
          if [ "$status" -ne 0 ]; then cp "$log.$run" "$log"; break; fi
          this="$(grep '^row:' "$log.$run" | cut -f2-)"
          if [ -z "$row" ] || awk -v a="$(echo "$this" | cut -f7)" -v b="$(echo "$row" | cut -f7)" 'BEGIN { exit !(a < b) }'; then
            row="$this"
            cp "$log.$run" "$log"
          fi
        done
        if [ "$status" -eq 0 ]; then
          :
        elif [ "$status" -eq 137 ]; then
          row="$name"$'\t'"$path"$'\t'"$order"$'\t'"$threads"$'\t'"timeout (> ${limit} s)"
        else
          row="$name"$'\t'"$path"$'\t'"$order"$'\t'"$threads"$'\t'"failed (exit $status, see $log)"
        fi
        echo "$row" | cut -f1-4,7 | tr '\t' ' ' >&2   # progress: case, path, order, threads, seconds
        rows+="$row"$'\n'
      done
    done
  done
done

printf '%s\n%s' "$header" "$rows" | column -t -s $'\t'

# A case run in several orders: each order's time against the random order's.
printf '%s' "$rows" | awk -F'\t' '
  NF == 12 { key = $1 " " $2 " t" $4; seconds[key, $3] = $7
             if (!((key, "order") in seen)) { seen[key, "order"] = 1; keys[++n] = key }
             orders[key] = orders[key] " " $3 }
  END { for (i = 1; i <= n; ++i) {
          key = keys[i]; count = split(orders[key], list, " ")
          if (count < 2 || !((key, "random") in seconds) || seconds[key, "random"] <= 0) continue
          line = key ", time / random:"
          for (j = 1; j <= count; ++j) line = line sprintf(" %s %.2fx", list[j], seconds[key, list[j]] / seconds[key, "random"])
          if (!printed++) print ""
          print line } }'

# With several thread counts: each case's seconds side by side, the
# speed-up over the first count, and whether every count learned the same.
if [ "$(echo $thread_counts | wc -w)" -gt 1 ]; then
  echo
  printf '%s' "$rows" | awk -F'\t' -v counts="$thread_counts" '
    BEGIN { k = split(counts, count, " ") }
    NF == 12 { key = $1 " " $2 " " $3; s[key, $4] = $7; mb[key, $4] = $9; result[key, $4] = $11 " " $12
               if (!(key in seen)) { seen[key] = 1; order[++cases] = key } }
    END {
      line = "case path order"
      for (i = 1; i <= k; i++) line = line "\t" count[i] " thr s"
      for (i = 2; i <= k; i++) line = line "\tx" count[i]
      line = line "\tpeak MB " count[1] "\tpeak MB " count[k] "\tsame result"
      print line
      for (c = 1; c <= cases; c++) {
        key = order[c]; line = key; same = "yes"
        for (i = 1; i <= k; i++) {
          line = line "\t" ((key, count[i]) in s ? s[key, count[i]] : "-")
          if (result[key, count[i]] != result[key, count[1]]) same = "NO"
        }
        for (i = 2; i <= k; i++) {
          a = s[key, count[1]]; b = s[key, count[i]]
          line = line "\t" (a > 0 && b > 0 ? sprintf("%.2f", a / b) : "-")
        }
        print line "\t" mb[key, count[1]] "\t" mb[key, count[k]] "\t" same
      }
    }' | column -t -s $'\t'
fi

# With both paths, the results must agree to the last bit.
if [ "$paths" = "packed plain" ]; then
  echo
  printf '%s' "$rows" | awk -F'\t' '
    NF == 12 { key = $1 " " $3 " t" $4; result = $11 " " $12
               if (key in seen) print key ": " (seen[key] == result ? "paths agree" : "PATHS DIFFER: " seen[key] " vs " result)
               else seen[key] = result }'
fi
echo "full reports: $logs"
