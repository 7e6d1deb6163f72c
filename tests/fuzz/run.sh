#!/usr/bin/env bash
# Fuzzes every target of a fuzz build at once, each for SECONDS, and prints one line a
# target. New corpus entries go to BUILD/fuzz-corpus/<target> (the seeds in
# tests/fuzz/corpus/ stay as they are, and git never sees the new ones); anything found
# goes to BUILD/fuzz-artifacts/. Exit status 1 when any target found something.
# Usage: run.sh BUILD SECONDS
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
targets=$(cd "$build/tests/fuzz" && ls fuzz_* | sed 's/^fuzz_//' | grep -v '\.' | sort)
[ -n "$targets" ] || { echo "no fuzz targets in $build/tests/fuzz" >&2; exit 1; }

dictionary() {
  case $1 in
    *_sys|*_def|*_bbs|*_dat|*_txt) echo "$here/dict/drop_file.dict" ;;
    *) [ -f "$here/dict/$1.dict" ] && echo "$here/dict/$1.dict" ;;
  esac
}

echo "fuzzing $(echo $targets | wc -w) targets for ${seconds}s each, all at once (load $(cut -d' ' -f1 /proc/loadavg))"
mkdir -p "$build/fuzz-logs"
declare -A pids
for t in $targets; do
  mkdir -p "$build/fuzz-corpus/$t" "$build/fuzz-artifacts"
  dict=$(dictionary "$t")
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$t-" ${dict:+-dict="$dict"} \
    "$build/fuzz-corpus/$t" "$here/corpus/$t" >"$build/fuzz-logs/$t.log" 2>&1 &
  pids[$t]=$!
done
declare -A statuses
for t in $targets; do
  wait "${pids[$t]}"
  statuses[$t]=$?
done
echo "load at the end $(cut -d' ' -f1 /proc/loadavg)"

found=0
for t in $targets; do
  log="$build/fuzz-logs/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  status=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$status")
  crashes=$(grep -c 'Test unit written to' "$log")
  [ "$crashes" -gt 0 ] && found=1
  printf '%-14s %12s execs  cov %5s  ft %6s  corpus %5s  crashes %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
    "${corpus:-?}" "$crashes"
  grep 'Test unit written to' "$log" | sed 's/^.*Test unit written to /    /'
  # A target that died before its final figures kept no input: that is a finding too.
  if [ "${statuses[$t]}" -ne 0 ] && [ "$crashes" -eq 0 ]; then
    found=1
    echo "    ended with status ${statuses[$t]} and kept no input; see $log"
  fi
done
exit $found
