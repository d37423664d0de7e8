#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Two or more builds' bench_learning side by side, run by hand (never by the tests).

Every round runs each case, order and thread count once in each build, the
builds alternating, each run its own process with --calls (the first call
in a fresh process, then the same call repeated). A machine shared with
other work drifts by tens of percent over minutes, so only rows of one run
compare; the table keeps the fastest of the rounds of each figure.

For every row it prints the first call, the fastest repeated call and
their ratio (on this virtual machine memory a process frees goes back to
the host within seconds, and a fresh process's first touches then cost
several times more: --pause sleeps before each run to measure that case),
the system seconds of the first call and of the fastest repeated one
(what fresh pages cost), the one-thread chain of insertions, and at
more than one thread the limit 1.3 x max(chain, one-thread first call / T)
with the first and the repeated call against it (the one-thread
learning being the faster of its calls, the chain each call's own). Every build must learn the same root cost
and leaf count, or the script stops.

    /usr/bin/python3 bench/compare_builds.py --builds /tmp/before /tmp/after \\
        --cases "d8_100k d2_2m" --orders "random descending" --threads "1 8" --rounds 3
"""

import argparse
import re
import subprocess
import sys
import time

FIGURES = {
    "first": re.compile(r"^learning s: ([0-9.]+)", re.M),
    "again": re.compile(r"fastest of the others s: ([0-9.]+)"),
    "chain": re.compile(r"^stages s: .*insertions on one thread ([0-9.]+)", re.M),
    "chain_again": re.compile(r"^stages s, fastest other call: .*insertions on one thread ([0-9.]+)", re.M),
    "faults": re.compile(r"page faults, system s: first (\d+)"),
    "system": re.compile(r"page faults, system s: first \d+, ([0-9.]+)"),
    "system_again": re.compile(r"page faults, system s: .*fastest of the others \d+, ([0-9.]+)"),
    "ctr": re.compile(r"^root ctr: (\S+)", re.M),
    "leaves": re.compile(r"^root nb_leaves: (\d+)", re.M),
}


def run(build, case, order, threads, calls, cpus):
    command = [f"{build}/bench/bench_learning", "--case", case, "--threads", str(threads), "--calls", str(calls)]
    if order:
        command += ["--order", order]
    if cpus:
        command = ["taskset", "-c", cpus] + command
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    found = {}
    for name, pattern in FIGURES.items():
        match = pattern.search(out)
        if match is None:
            sys.exit(f"{build}: no '{name}' in the report of {case} {order} {threads}")
        found[name] = match.group(1)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--builds", nargs="+", required=True, help="build directories, in the table's order")
    parser.add_argument("--cases", required=True, help="cases, space separated (bench_learning --list)")
    parser.add_argument("--orders", default="", help="arrival orders, space separated (default: the case's own)")
    parser.add_argument("--threads", default="1 8", help="thread counts, space separated (default: 1 8)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds; the fastest of each figure is kept")
    parser.add_argument("--calls", type=int, default=3, help="calls per process (default 3)")
    parser.add_argument("--cpus", default="0-7", help="taskset's CPU list ('' for none; default 0-7)")
    parser.add_argument("--pause", type=float, default=0.0, help="seconds to sleep before each run (default 0)")
    arguments = parser.parse_args()
    threads = [int(t) for t in arguments.threads.split()]
    rows = [(c, o, t) for c in arguments.cases.split() for o in (arguments.orders.split() or [""]) for t in threads]
    best = {}
    for _ in range(arguments.rounds):
        for case, order, t in rows:
            learned = set()
            for build in arguments.builds:
                time.sleep(arguments.pause)
                found = run(build, case, order, t, arguments.calls, arguments.cpus)
                learned.add((found["ctr"], found["leaves"]))
                key = (build, case, order, t)
                figures = {name: float(found[name]) for name in ("first", "again", "chain", "chain_again", "faults", "system", "system_again")}
                if key in best:
                    figures = {name: min(value, best[key][name]) for name, value in figures.items()}
                best[key] = figures
            if len(learned) != 1:
                sys.exit(f"the builds learned different trees on {case} {order} {t}: {sorted(learned)}")

    print(f"bench_learning, fastest of {arguments.rounds} rounds, builds alternated, --calls {arguments.calls}, "
          f"taskset {arguments.cpus or 'none'}, {arguments.pause:g} s pause before each run")
    print()
    print("| case | order | threads | build | first s | repeated s | first ÷ repeated | first call's faults | "
          "system s, first / repeated | chain s, first / repeated | first ÷ limit | repeated ÷ limit |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for case, order, t in rows:
        for build in arguments.builds:
            f = best[(build, case, order, t)]
            ratios = ["", ""]
            if t > 1 and (build, case, order, 1) in best:
                alone = best[(build, case, order, 1)]
                one = min(alone["first"], alone["again"])
                for k, (seconds, chain) in enumerate([(f["first"], f["chain"]), (f["again"], f["chain_again"])]):
                    ratios[k] = f"{seconds / (1.3 * max(chain, one / t)):.2f}"
            print(f"| {case} | {order or 'own'} | {t} | {build} | {f['first']:.3f} | {f['again']:.3f} | "
                  f"{f['first'] / f['again']:.2f} | {int(f['faults'])} | {f['system']:.3f} / {f['system_again']:.3f} | {f['chain']:.3f} / {f['chain_again']:.3f} | "
                  f"{ratios[0]} | {ratios[1]} |")
    print()


if __name__ == "__main__":
    main()
