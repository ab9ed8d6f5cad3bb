#!/usr/bin/env bash
# The engine's download limit: parvex-engine-fetch --limit-rate against parvex-service on
# loopback (plain HTTP, so that the machine's TLS speed stays out of the figures). For each
# limit of LIMIT_BENCH_RATES (MiB/s, default 1 10 50 200) one file sized for about
# LIMIT_BENCH_SECONDS (default 10) at that rate is downloaded once with up to ten part workers;
# then the largest file once without a limit, to show what the machine reaches. Prints per
# limit the rate achieved over the transfer (the run's wall time less the fixed cost of a run,
# measured on a 4 KiB file) and over the whole run (start-up, link opening and finishing
# included), and their ratios to the limit. A benchmark reports figures; it passes or fails
# nothing. Expects a build in build/ (or $BUILD_DIR) and builds nothing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
rates=(${LIMIT_BENCH_RATES:-1 10 50 200})
seconds=${LIMIT_BENCH_SECONDS:-10}
mib=1048576

# shellcheck source=bench/built_program.sh
source "$repo/bench/built_program.sh"
service_bin=$(find_binary parvex-service service)
fetch_bin=$(find_binary parvex-engine-fetch fetch)

work=$(mktemp -d "${TMPDIR:-/tmp}/parvex-limit-bench.XXXXXX")
service=""
cleanup() {
  [[ -n "$service" ]] && kill "$service" 2>/dev/null && wait "$service" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# One link per limit, its file sized for `seconds` at that rate.
links=()
largest=0
for rate in "${rates[@]}"; do
  [[ $rate =~ ^[1-9][0-9]*$ ]] ||
    { echo "limit_bench: LIMIT_BENCH_RATES takes whole MiB/s, not \"$rate\"" >&2; exit 1; }
  size=$((rate * seconds * mib))
  ((size > largest)) && largest=$size
  links+=("{\"code\": \"limit$rate\", \"item\": {\"name\": \"limit$rate.bin\", \"size\": $size}}")
done
links+=('{"code": "tiny", "item": {"name": "tiny.bin", "size": 4096}}')
(IFS=,; echo "{\"links\": [${links[*]}]}") >"$work/scenario.json"
"$service_bin" --scenario "$work/scenario.json" >"$work/service.out" &
service=$!
for _ in $(seq 200); do
  [[ -s "$work/service.out" ]] && break
  sleep 0.05
done
read -r service_base <"$work/service.out" ||
  { echo "limit_bench: parvex-service did not start" >&2; exit 1; }

# One download of the link `code` (its file of `size` bytes) with the given fetch arguments,
# timed from the start of parvex-engine-fetch to its end. Sets wall_s.
run() {
  local code=$1 size=$2
  shift 2
  local dir="$work/run" start end got
  rm -rf "$dir" "$work/data"
  mkdir -p "$dir"
  start=$EPOCHREALTIME
  if ! "$fetch_bin" --data-dir "$work/data" --link "$service_base" "$code" --to "$dir" --quiet \
      "$@" >"$work/run.log" 2>&1; then
    echo "limit_bench: the download of $code failed:" >&2
    tail -n 5 "$work/run.log" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  got=$(find "$dir" -type f -printf '%s\n' | awk '{ t += $1 } END { print t + 0 }')
  if ((got != size)); then
    echo "limit_bench: $code wrote $got bytes, not $size" >&2
    exit 1
  fi
  wall_s=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  rm -rf "$dir" "$work/data"
}

# What a run costs besides its bytes (the engine's start, opening the link, preparing the task,
# finishing the file): the median of three runs of a 4 KiB file. A run's transfer time is its
# wall time less this.
overheads=""
for _ in 1 2 3; do
  run tiny 4096
  overheads+="$wall_s "
done
overhead=$(tr ' ' '\n' <<<"$overheads" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[2] }')
echo "start-up and finishing overhead: $overhead s (median of three 4 KiB runs)"

# Sets transfer_s, transfer_rate (MiB/s over the transfer time) and wall_rate (over the run).
rates_of() { # size
  transfer_s=$(awk -v w="$wall_s" -v o="$overhead" 'BEGIN { printf "%.3f", w - o }')
  transfer_rate=$(awk -v s="$1" -v t="$transfer_s" -v m="$mib" 'BEGIN { printf "%.2f", s / m / t }')
  wall_rate=$(awk -v s="$1" -v w="$wall_s" -v m="$mib" 'BEGIN { printf "%.2f", s / m / w }')
}

rows=()
for rate in "${rates[@]}"; do
  size=$((rate * seconds * mib))
  run "limit$rate" "$size" --limit-rate "${rate}M"
  rates_of "$size"
  ratio=$(awk -v a="$transfer_rate" -v l="$rate" 'BEGIN { printf "%.3f", a / l }')
  wall_ratio=$(awk -v a="$wall_rate" -v l="$rate" 'BEGIN { printf "%.3f", a / l }')
  echo "limit $rate MiB/s: $transfer_rate MiB/s over the transfer (ratio $ratio)," \
    "$wall_rate MiB/s over the whole run of $wall_s s (ratio $wall_ratio)"
  rows+=("$(printf '%-12s %8d %10s %12s %8s %8s %10s %8s' "$rate" $((size / mib)) "$transfer_s" \
    "$transfer_rate" "$ratio" "$wall_s" "$wall_rate" "$wall_ratio")")
done
largest_rate=${rates[0]}
for rate in "${rates[@]}"; do ((rate > largest_rate)) && largest_rate=$rate; done
run "limit$largest_rate" "$largest"
rates_of "$largest"
echo "no limit: $transfer_rate MiB/s over the transfer, $wall_rate MiB/s over the whole run"
rows+=("$(printf '%-12s %8d %10s %12s %8s %8s %10s %8s' none $((largest / mib)) "$transfer_s" \
  "$transfer_rate" - "$wall_s" "$wall_rate" -)")

echo
printf '%-12s %8s %10s %12s %8s %8s %10s %8s\n' "limit MiB/s" "MiB" "transfer s" \
  "achieved MiB/s" ratio "wall s" "wall MiB/s" ratio
printf '%s\n' "${rows[@]}"
