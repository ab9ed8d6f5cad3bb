# Sourced by the download benchmarks: finds the programs they run in the build they were given.

# Prints the built program's path (name, its folder below tools/), or says which is missing
# and ends the benchmark: it builds nothing itself.
find_binary() {
  local found=$build/tools/$2/$1
  [[ -x "$found" ]] || found=$(find "$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1)
  if [[ -z "$found" ]]; then
    echo "$(basename "$0" .sh): $1 is not built in $build (run make build first)" >&2
    exit 1
  fi
  echo "$found"
}
