#!/usr/bin/env bash
# Install the benchmark peers, build the Google Benchmark programs (Release), run each one and end with a
# table of ratios: for every topic, the engine's time over the best peer's (above 1 the engine is slower).
#   scripts/bench.sh [benchmark filter regex]
# Benchmarks are named BM_<Topic>_<Side>[/args]; the side "Engine" is ours, every other side a peer doing
# the same work (bench/qv_BenchCheck.h). The table goes to build/bench/RESULTS.md as well.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo_root/scripts/install-deps.sh" --bench
build="$repo_root/build/bench"
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"
results="$build/results"
rm -rf "$results"
mkdir -p "$results"
for b in "$build"/bench/bench_*; do
  [[ -x "$b" ]] || continue
  name=$(basename "$b")
  echo "== $name"
  "$b" --benchmark_filter="${1:-.}" --benchmark_min_time=0.1 \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json
done

# One row per topic and arguments: the engine's real time, the fastest peer and the ratio.
table="$build/RESULTS.md"
{
  echo "| Benchmark | Engine | Best peer | Peer time | Engine / peer |"
  echo "|---|---:|---|---:|---:|"
  for json in "$results"/*.json; do
    # One line per run: name,iterations,real time,cpu time,unit (the JSON has one field per line, and in
    # each run the name comes first and the unit after the times).
    awk -F'": ' '
      /"name":/ { name = $2; gsub(/[",]/, "", name) }
      /"run_type":/ { type = $2; gsub(/[",]/, "", type) }
      /"error_occurred": true/ { name = "" }
      /"real_time":/ { real = $2; gsub(/,/, "", real) }
      /"time_unit":/ { unit = $2; gsub(/[",]/, "", unit); if (name != "" && type == "iteration") print name ",0," real ",0," unit }
    ' "$json"
  done | awk -F, '
    function ns(t, unit) { return unit == "s" ? t * 1e9 : unit == "ms" ? t * 1e6 : unit == "us" ? t * 1e3 : t }
    function show(t) { return t >= 1e6 ? sprintf("%.2f ms", t / 1e6) : t >= 1e3 ? sprintf("%.2f us", t / 1e3) : sprintf("%.1f ns", t) }
    {
      name = $1; gsub(/"/, "", name)
      if (name !~ /^BM_/ || $3 == "" || $5 == "") next     # skipped or aggregate rows
      split(name, parts, "/"); base = parts[1]; args = substr(name, length(base) + 1)
      side = base; sub(/^.*_/, "", side)
      topic = substr(base, 4, length(base) - 3 - length(side) - 1)
      key = topic args
      t = ns($3, $5)
      if (!(key in seen)) { seen[key] = 1; order[++n] = key }
      if (side == "Engine") engine[key] = t
      else if (!(key in peer) || t < peer[key]) { peer[key] = t; peername[key] = side }
    }
    END {
      for (i = 1; i <= n; ++i) {
        k = order[i]
        if (!(k in engine)) continue
        if (k in peer) printf "| %s | %s | %s | %s | %.2f |\n", k, show(engine[k]), peername[k], show(peer[k]), engine[k] / peer[k]
        else printf "| %s | %s | (none) | | |\n", k, show(engine[k])
      }
    }'
} > "$table"
echo
echo "== engine / best peer (also in $table)"
cat "$table"
