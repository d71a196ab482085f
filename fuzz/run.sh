#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, all at once, each for a bounded time on its corpus.
#   fuzz/run.sh <build dir> <seconds per target> [target ...]   (default: every fuzz_* built)
# Seeds: fuzz/corpus/<target>/ and the shared test files, read where they lie. What a run
# learns goes to <build dir>/corpus/<target>/, findings to <build dir>/findings/. Each target's
# last libFuzzer lines are in <build dir>/fuzz-logs/<target>.log. The kept regression inputs
# run first. Exits non-zero on a finding.
# FUZZ_PROCS=<n> (or FUZZ_PROCS_<target>) runs n independent processes per target on one
# corpus; FUZZ_JOBS=<n> (or FUZZ_JOBS_<target>) runs n at a time under libFuzzer -fork;
# FUZZ_KEEP_GOING=1 (-fork) goes on past findings, saving each; FUZZ_ARGS adds flags.
# Long runs of the show target: FUZZ_ARGS=-entropic_scale_per_exec_time=1 keeps
# the fuzzer off the few inputs that render into pictures hundreds of times a frame; on a grown
# show corpus it gave five times the executions.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:?build dir}
seconds=${2:?seconds}
shift 2
build=$(cd "$build" && pwd)
testdata=$(cd "$root/../shared/testdata" 2>/dev/null && pwd || true)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f" | sed 's/^fuzz_//')"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }

mkdir -p "$build/findings" "$build/fuzz-logs" "$build/fuzz-seeds"
stamp="$build/fuzz-logs/.started"
touch "$stamp"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# The shared test files each target starts from, where they lie; the scene target's input is
# a scene with its objects after it, so that one is put together (outside the project).
seed_dirs() {
  [ -d "$here/corpus/$1" ] && echo "$here/corpus/$1"
  case $1 in
    object) [ -n "$testdata" ] && echo "$testdata/lightwave" "$testdata/lightwave/ballcone" ;;
    stream) [ -n "$testdata" ] && echo "$testdata/music" ;;
    render) seed_dirs scene ;;
    scene)
      local d="$build/fuzz-seeds/scene" bc="$testdata/lightwave/ballcone"
      if [ -n "$testdata" ] && [ -f "$bc/ballcone.lws" ]; then
        mkdir -p "$d"
        { sed -e 's/^LoadObject greenball.lwo/LoadObject 1.lwo/' -e 's/^LoadObject redcone.lwo/LoadObject 2.lwo/' \
            "$bc/ballcone.lws"
          printf '\n%%%%OBJ%%%%\n'; cat "$bc/greenball.lwo"
          printf '\n%%%%OBJ%%%%\n'; cat "$bc/redcone.lwo"; } > "$d/ballcone.lws"
        echo "$d"
      fi ;;
  esac
}

# The libraries under the picture and stream targets are built without frame pointers: full
# unwinding lets the leak suppressions see the library function that leaked.
asan_options() {
  local asan=${ASAN_OPTIONS:-}
  case $1 in picture|stream) asan="fast_unwind_on_malloc=0${asan:+:$asan}" ;; esac
  echo "$asan"
}

status=0
# Every input a finding came from is kept in tests/fuzz-regressions/<target>-*; each is run
# once through its target first, so a fault that comes back is caught before any fuzzing.
for t in "${targets[@]}"; do
  kept=("$root"/tests/fuzz-regressions/"$t"-*)
  [ -e "${kept[0]}" ] && [ -x "$build/fuzz/fuzz_$t" ] || continue
  asan=$(asan_options "$t")
  log="$build/fuzz-logs/$t.regressions.log"
  if ASAN_OPTIONS=$asan "$build/fuzz/fuzz_$t" -timeout=20 -rss_limit_mb=2560 "${kept[@]}" \
    > "$log" 2>&1; then
    echo "fuzz_$t: ${#kept[@]} kept regression inputs pass"
  else
    status=1
    echo "fuzz_$t: a kept regression input fails again (see $log)" >&2
  fi
done

pids=() names=() logs=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  [ -x "$bin" ] || { echo "fuzz_$t is not built in $build" >&2; exit 1; }
  mkdir -p "$build/corpus/$t"
  # The render target reads the scene target's input, so it shares its seeds and dictionary.
  kind=$t
  [ "$t" = render ] && kind=scene
  dict=()
  [ -f "$here/$kind.dict" ] && dict=(-dict="$here/$kind.dict")
  jobs_var="FUZZ_JOBS_$t" procs_var="FUZZ_PROCS_$t"
  jobs=${!jobs_var:-${FUZZ_JOBS:-1}}
  procs=${!procs_var:-${FUZZ_PROCS:-1}}
  fork=()
  if [ "$jobs" -gt 1 ] || [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
    fork=(-fork="$jobs")
    [ "${FUZZ_KEEP_GOING:-0}" = 1 ] && fork+=(-ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  asan=$(asan_options "$t")
  # FUZZ_PROCS runs independent processes on one corpus; each takes up what the others add.
  # FUZZ_PROC_FIRST numbers the logs of a second run beside one that is still going.
  first=${FUZZ_PROC_FIRST:-1}
  # libFuzzer re-reads the whole corpus folder every second by default; with a grown corpus
  # and many processes that stat()ing took a fifth of each one's time.
  reload=()
  [ "$procs" -gt 1 ] && reload=(-reload=30)
  for ((k = first; k < first + procs; k++)); do
    log="$build/fuzz-logs/$t.log"
    [ "$k" -gt 1 ] && log="$build/fuzz-logs/$t.$k.log"
    # shellcheck disable=SC2046,SC2086
    ASAN_OPTIONS=$asan "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" "${dict[@]}" \
      "${fork[@]}" "${reload[@]}" ${FUZZ_ARGS:-} "$build/corpus/$t" $(seed_dirs "$t") \
      > "$log" 2>&1 &
    pids+=($!) names+=("$t") logs+=("$log")
  done
done

for i in "${!pids[@]}"; do
  t=${names[$i]} log=${logs[$i]}
  wait "${pids[$i]}"
  rc=$?
  # The last progress line carries the executions and coverage (one process or -fork).
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE '^#[0-9]+|cov: [0-9]+ ft: [0-9]+|corp: [0-9]+' | tr '\n' ' ')
  found=$(find "$build/findings" -name "$t-*" -newer "$stamp" | wc -l)
  # Going on past findings, libFuzzer still ends with the last one's code; they are saved.
  if [ $rc -eq 0 ] || [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
    echo "fuzz_$t ($(basename "$log")): executions $last; new findings saved: $found"
  else
    status=1
    echo "fuzz_$t: FINDING (see $log and $build/findings/)" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|contract broken|artifact_prefix|Test unit written)' "$log" | head -5 >&2
  fi
done
exit $status
