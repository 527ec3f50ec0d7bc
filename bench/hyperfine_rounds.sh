# compare LABEL GOAL RUNS OURS THEIRS: times the command OURS against THEIRS
# (whole processes, hyperfine) and prints the ratio of their medians against
# GOAL. Sourced by the benchmark scripts; needs $build (the bench build
# folder) and python3; ROUNDS (5) sets the number of rounds.
#
# The machine may be shared: hyperfine runs all runs of one command before the
# other's, so a change of load in between would count against one side.
# Several short rounds, each timing both, and the median of the rounds' ratios
# keep such drift out; the CPU time (user + system) of the two is printed too,
# since it hardly depends on the load.
rounds=${ROUNDS:-5}

compare() {
  local label=$1 goal=$2 runs=$3 ours=$4 theirs=$5 results=()
  for round in $(seq "$rounds"); do
    local out=$build/bench-$label-$round.json
    hyperfine -N --warmup 3 --runs "$runs" --style none --export-json "$out" "$ours" "$theirs" >/dev/null
    results+=("$out")
  done
  python3 - "$label" "$goal" "${results[@]}" <<'PY'
import json, statistics, sys
label, goal, files = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
ratios, cpu, medians = [], [[], []], [[], []]
for f in files:
    ours, theirs = json.load(open(f))["results"]
    ratios.append(ours["median"] / theirs["median"])
    for side, r in enumerate((ours, theirs)):
        medians[side].append(r["median"])
        cpu[side].append(r["user"] + r["system"])
ratio = statistics.median(ratios)
print(f"{label}: median {statistics.median(medians[0])*1e3:.2f} ms against "
      f"{statistics.median(medians[1])*1e3:.2f} ms; ratio (median of {len(files)} rounds) {ratio:.3f} "
      f"(goal <= {goal:g}: {'met' if ratio <= goal else 'MISSED'}), rounds {min(ratios):.3f}..{max(ratios):.3f}; "
      f"CPU {statistics.mean(cpu[0])*1e3:.2f} ms against {statistics.mean(cpu[1])*1e3:.2f} ms, "
      f"ratio {statistics.mean(cpu[0])/statistics.mean(cpu[1]):.3f}")
PY
}
