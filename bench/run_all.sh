#!/usr/bin/env bash
# Runs the learning benchmark, each case in its own process, and prints one
# table. Build first with ZELKOR_BUILD_BENCH on and a Release build type.
#
#   bench/run_all.sh [-b BUILD_DIR] [-p packed|plain|both] [-c "CASE ..."]
#                    [-o "ORDER ..."] [-t SECONDS] [-l LOG_DIR] [-r RUNS]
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
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
paths="packed"
cases=""
orders=""
limit=600
logs=""
runs=1

while getopts "b:p:c:o:t:l:r:h" flag; do
  case "$flag" in
    b) build="$OPTARG" ;;
    p) paths="$OPTARG" ;;
    c) cases="$OPTARG" ;;
    o) orders="$OPTARG" ;;
    t) limit="$OPTARG" ;;
    l) logs="$OPTARG" ;;
    r) runs="$OPTARG" ;;
    *) sed -n '2,18p' "$0" >&2; exit 2 ;;
  esac
done
[ "$paths" = both ] && paths="packed plain"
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

header=$'case\tpath\torder\tmax cells/level\tmerge steps\tlearning s\tmerge steps/s\tpeak MB\tbytes/live cell\troot ctr\tleaves'
rows=""
for name in $cases; do
  case_orders="$orders"
  [ -n "$case_orders" ] || case_orders="$(echo "$listing" | awk -v c="$name" '$1 == c { $1 = ""; print }')"
  [ -n "$case_orders" ] || case_orders="random"   # an unknown case: bench_learning says so below
  for order in $case_orders; do
    for path in $paths; do
      log="$logs/$name.$order.$path.txt"
      status=0
      row=""
      for run in $(seq "$runs"); do
        timeout --signal=KILL "$limit" "$program" --case "$name" --path "$path" --order "$order" \
          >"$log.$run" 2>&1 || status=$?
        if [ "$status" -ne 0 ]; then cp "$log.$run" "$log"; break; fi
        this="$(grep '^row:' "$log.$run" | cut -f2-)"
        if [ -z "$row" ] || awk -v a="$(echo "$this" | cut -f6)" -v b="$(echo "$row" | cut -f6)" 'BEGIN { exit !(a < b) }'; then
          row="$this"
          cp "$log.$run" "$log"
        fi
      done
      if [ "$status" -eq 0 ]; then
        :
      elif [ "$status" -eq 137 ]; then
        row="$name"$'\t'"$path"$'\t'"$order"$'\t'"timeout (> ${limit} s)"
      else
        row="$name"$'\t'"$path"$'\t'"$order"$'\t'"failed (exit $status, see $log)"
      fi
      echo "$row" | cut -f1-3,6 | tr '\t' ' ' >&2   # progress: case, path, order, seconds
      rows+="$row"$'\n'
    done
  done
done

printf '%s\n%s' "$header" "$rows" | column -t -s $'\t'

# A case run in several orders: each order's time against the random order's.
printf '%s' "$rows" | awk -F'\t' '
  NF == 11 { key = $1 " " $2; seconds[key, $3] = $6; if (!((key, "order") in seen)) { seen[key, "order"] = 1; keys[++n] = key }
             orders[key] = orders[key] " " $3 }
  END { for (i = 1; i <= n; ++i) {
          key = keys[i]; count = split(orders[key], list, " ")
          if (count < 2 || !((key, "random") in seconds) || seconds[key, "random"] <= 0) continue
          line = key ", time / random:"
          for (j = 1; j <= count; ++j) line = line sprintf(" %s %.2fx", list[j], seconds[key, list[j]] / seconds[key, "random"])
          if (!printed++) print ""
          print line } }'

# With both paths, the results must agree to the last bit.
if [ "$paths" = "packed plain" ]; then
  echo
  printf '%s' "$rows" | awk -F'\t' '
    NF == 11 { key = $1 " " $3; result = $10 " " $11
               if (key in seen) print key ": " (seen[key] == result ? "paths agree" : "PATHS DIFFER: " seen[key] " vs " result)
               else seen[key] = result }'
fi
echo "full reports: $logs"
