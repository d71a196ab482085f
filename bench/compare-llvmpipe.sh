#!/usr/bin/env bash
# Our software device beside Mesa's llvmpipe on the reference workloads W1-W6 at 1440 x 900
# (../shared/perf-anchors), in one run on the same machine: builds the reference programs and
# bench_device, runs both at 1 thread, 2 threads and one thread per core, and prints the ratio
# llvmpipe time / our time per workload (above 1: we are faster), and the textured additive
# quad (W3) on one thread as a fraction of a memcpy of the frame.
#
# Each thread count runs pinned: 1 thread on the first core of the set, 2 threads on the first
# two, "all" on the whole set with one thread per core of it (LP_NUM_THREADS for llvmpipe,
# --all-threads for bench_device). The two programs take turns, run after run, and every
# figure is a median over the runs (and over the reference's blocks). The reference programs
# are built and run as ../shared/perf-anchors/run.sh builds and runs them (the same Makefile,
# the same glbench_egl and membw arguments), only pinned per thread count, which run.sh does
# not do. A reference frame is flushed and its blocks finished; ours is finished every frame.
#
# Usage: bench/compare-llvmpipe.sh [--cores LIST] [--runs N] [--frames N] [--blocks N]
#                                  [--build DIR] [--out DIR]
#   --cores LIST  cores to use, as taskset takes them (default: every online core, 0-(nproc-1))
#   --runs N      runs of each program at each thread count (default 3)
#   --frames N    frames per timed block of the reference (default 100, as run.sh)
#   --blocks N    timed blocks per workload of the reference (default 3, as run.sh)
#   --build DIR   the CMake build folder with bench_device, from the top of the repository
#                 (default build; configured as Release when missing)
#   --out DIR     where the reference is built and the logs go (default: a temporary folder)
# A smoke run on a busy machine: bench/compare-llvmpipe.sh --cores 4-14 --runs 1 --frames 20 --blocks 2
set -u
cd "$(dirname "$0")/.." || exit 1
anchors=../shared/perf-anchors

cores="0-$(($(nproc) - 1))" runs=3 frames=100 blocks=3 build=build out=""
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=${2:?--cores needs a list}; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --frames) frames=${2:?--frames needs a number}; shift 2 ;;
    --blocks) blocks=${2:?--blocks needs a number}; shift 2 ;;
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare-llvmpipe: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$runs" "$frames" "$blocks"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "compare-llvmpipe: '$n' is not a positive number" >&2; exit 2; }
done
[ -f "$anchors/glbench.cpp" ] || { echo "compare-llvmpipe: no reference programs in $anchors" >&2; exit 1; }

# The cores of the set, one per word, in the order given.
core_list=()
IFS=, read -ra parts <<< "$cores"
for p in "${parts[@]}"; do
  if [[ $p =~ ^([0-9]+)-([0-9]+)$ ]]; then
    for ((c = BASH_REMATCH[1]; c <= BASH_REMATCH[2]; c++)); do core_list+=("$c"); done
  elif [[ $p =~ ^[0-9]+$ ]]; then core_list+=("$p")
  else echo "compare-llvmpipe: bad core list '$cores' (e.g. 4-14 or 0,2,4-7)" >&2; exit 2; fi
done
[ ${#core_list[@]} -ge 2 ] || { echo "compare-llvmpipe: --cores needs at least two cores" >&2; exit 2; }
taskset -c "$cores" true 2>/dev/null || { echo "compare-llvmpipe: cannot run on cores $cores" >&2; exit 2; }
all=${#core_list[@]}
one=${core_list[0]} two="${core_list[0]},${core_list[1]}"

# The reference's packages, installed the way ./check installs ours.
. tools/setup.sh
ZEL_PACKAGES=(libegl-dev libgl-dev libgl1-mesa-dri zlib1g-dev g++ make python3 util-linux)
zel_install_packages || { echo "compare-llvmpipe: the reference needs the packages above" >&2; exit 1; }

[ -n "$out" ] || out=$(mktemp -d /tmp/compare-llvmpipe-XXXXXX)
mkdir -p "$out" || exit 1
echo "building the reference into $out and bench_device in $build" >&2
make -s -C "$anchors" OUT="$(cd "$out" && pwd)" >/dev/null || { echo "compare-llvmpipe: the reference did not build" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || { echo "compare-llvmpipe: cmake failed" >&2; exit 1; }
fi
taskset -c "$cores" cmake --build "$build" --target bench_device -j "$(( all < 8 ? all : 8 ))" > "$out/build.log" 2>&1 ||
  { grep -E 'error' "$out/build.log" | head -20 >&2; echo "compare-llvmpipe: bench_device did not build" >&2; exit 1; }

# name cores llvmpipe-threads our-threads
configs=("1 $one 0 1" "2 $two 2 2" "all $cores $all 0")
rm -f "$out"/gl_*.log "$out"/dev_*.json
for ((r = 1; r <= runs; r++)); do
  for c in "${configs[@]}"; do
    read -r name set lp ours <<< "$c"
    echo "run $r of $runs: $name thread(s) on cores $set" >&2
    taskset -c "$set" env GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS="$lp" "$out/glbench_egl" \
      --frames "$frames" --blocks "$blocks" W1 W2 W3 W4 W5 W6 >> "$out/gl_$name.log" 2>&1 ||
      { tail -5 "$out/gl_$name.log" >&2; echo "compare-llvmpipe: the reference failed" >&2; exit 1; }
    taskset -c "$set" "$build/bench/bench_device" --all-threads="$all" \
      --benchmark_filter="^Anchor/W[1-6]/threads:$ours/" --benchmark_out="$out/dev_${name}_$r.json" \
      --benchmark_out_format=json > "$out/dev_$name.log" 2>&1 ||
      { tail -5 "$out/dev_$name.log" >&2; echo "compare-llvmpipe: bench_device failed" >&2; exit 1; }
  done
done
# The memcpy of one frame on the one-thread core, as run.sh measures it.
taskset -c "$one" "$out/membw" --reps 5 5184000 > "$out/membw.log" 2>&1 || true

python3 - "$out" "$cores" "$one" "$two" "$all" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import glob, json, re, statistics, sys
out, cores, one, two, alln, runs, load = sys.argv[1:]
names = {'1': '1 thread', '2': '2 threads', 'all': 'all cores'}
what = {'W1': 'clear colour and depth', 'W2': 'textured quad, alpha blend',
        'W3': 'textured quad, additive', 'W4': 'textured quad, colour add, depth test',
        'W5': '4000 small fogged Gouraud triangles', 'W6': '19 872 textured triangles, 3 layers'}
gl, dev = {}, {}
for t in names:
    for line in open('%s/gl_%s.log' % (out, t)):
        m = re.search(r'wl=(W\d) block=\d+ frames=\d+ ms_per_frame=([\d.]+)', line)
        if m: gl.setdefault(m.group(1), {}).setdefault(t, []).append(float(m.group(2)))
    for f in glob.glob('%s/dev_%s_*.json' % (out, t)):
        for b in json.load(open(f))['benchmarks']:
            m = re.match(r'Anchor/(W\d)/threads:\d+/real_time$', b['name'])
            if m and b.get('run_type', 'iteration') == 'iteration':
                scale = {'ns': 1e-6, 'us': 1e-3, 'ms': 1.0, 's': 1e3}[b['time_unit']]
                dev.setdefault(m.group(1), {}).setdefault(t, []).append(b['real_time'] * scale)
def med(table, w, t):
    v = table.get(w, {}).get(t)
    return statistics.median(v) if v else None
print('llvmpipe time / our time at 1440 x 900 (above 1: we are faster); medians of %s run(s)' % runs)
print('cores %s: 1 thread on core %s, 2 threads on cores %s, all cores = %s threads; load average %s'
      % (cores, one, two, alln, load))
def table(title, label, cell):
    print()
    if title: print(title)
    print('| workload | 1 thread | 2 threads | all cores |')
    print('|---|---|---|---|')
    for w in sorted(set(gl) | set(dev)):
        print('| %s | %s |' % (label(w), ' | '.join(cell(med(gl, w, t), med(dev, w, t)) for t in names)))
ms = lambda v: '%.3f' % v if v else '-'
table('', lambda w: '%s %s' % (w, what.get(w, '')), lambda a, b: '%.2f' % (a / b) if a and b else '-')
table('median ms per frame, llvmpipe / ours', lambda w: w, lambda a, b: '%s / %s' % (ms(a), ms(b)))
memcpy = None
try:
    for line in open('%s/membw.log' % out):
        f = line.split()
        if len(f) >= 3 and f[1] == 'memcpy': memcpy = int(f[0]) / (float(f[2]) * 1e9) * 1e3; break
except OSError:
    pass
w3 = med(dev, 'W3', '1')
print()
if memcpy and w3:
    print('W3 on one thread: %.3f of a memcpy of the frame (memcpy %.3f ms, W3 %.3f ms, core %s)'
          % (memcpy / w3, memcpy, w3, one))
else:
    print('W3 against memcpy: no figure (see %s/membw.log)' % out)
PY
