#!/usr/bin/env bash
# Runs every test: the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (build/sanitizers), a bounded run of the state fuzzers (clang, build/fuzz), the concurrency
# stress test under ThreadSanitizer (build/tsan), then everything (plug-in, test host, tools,
# tests, benchmarks) built in build/debug, through CTest; then the Windows cross-build
# (build/windows: scripts/setup.sh --windows, scripts/build-windows.sh) and its tests under Wine
# (scripts/test-windows.sh). A failure in any part fails the command.
#
# HESTREL_WINDOWS=0 leaves out the Windows part: a developer's shortcut for a quick Linux-only
# run, never CI's. The default is on.
#
# Each part's time is printed as it ends, and all of them at the end (or at the failure).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/debug"

case "${HESTREL_WINDOWS:-1}" in
    0 | 1) ;;
    *) echo "test.sh: HESTREL_WINDOWS must be 1 (the default) or 0, not '${HESTREL_WINDOWS}'" >&2; exit 2 ;;
esac

# Each part's wall-clock time, and its CPU time (user + system, of every process it waited for:
# compilers, linkers, tests): on a machine that other work shares, the CPU time is what the part
# costs, and on 2 idle cores a build takes about half of it.
timings=()
current=""
part_start=0
part_cpu=0
run_start=$SECONDS

# (The shell's "times" must run in this shell, not in a $(...) subshell, whose counts start at zero.)
times_file="$(mktemp)"
cpu_now=0
read_cpu ()
{
    times > "$times_file"
    cpu_now="$(tail -n 1 "$times_file" | awk '{ t = 0; for (i = 1; i <= NF; i++) { sub(/s$/, "", $i); split($i, a, "m"); t += a[1] * 60 + a[2] } printf "%d\n", t }')"
}
minutes () { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

report_times ()
{
    local line
    echo "test.sh: times (wall, and CPU time of the part's processes; minutes:seconds)"
    for line in "${timings[@]}"; do
        echo "  $line"
    done
    read_cpu
    printf '  %-28s wall %6s  cpu %6s\n' "total" "$(minutes $((SECONDS - run_start)))" "$(minutes "$cpu_now")"
    echo "  load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg) (on $(nproc) cores)"
}

on_exit ()
{
    local status=$?
    if [ "$status" -ne 0 ] && [ -n "$current" ]; then
        read_cpu
        timings+=("$(printf '%-28s wall %6s  cpu %6s  FAILED' "$current" "$(minutes $((SECONDS - part_start)))" \
                     "$(minutes $((cpu_now - part_cpu)))")")
        report_times >&2
        echo "test.sh: FAILED in '$current' (exit $status)" >&2
    fi
    rm -f "$times_file"
}
trap on_exit EXIT

begin ()
{
    current="$1"
    part_start=$SECONDS
    read_cpu
    part_cpu=$cpu_now
    echo "test.sh: --- $current (load average $(cut -d ' ' -f 1-3 /proc/loadavg))"
}

end ()
{
    local line
    read_cpu
    line="$(printf '%-28s wall %6s  cpu %6s' "$current" "$(minutes $((SECONDS - part_start)))" \
            "$(minutes $((cpu_now - part_cpu)))")"
    timings+=("$line")
    echo "test.sh: --- $line"
    current=""
}

begin "setup"
bash "$root/scripts/setup.sh"
end

export CCACHE_BASEDIR="$root"

# First the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (their own build).
sanitized="$root/build/sanitizers"
begin "sanitizers: build"
cmake -S "$root" -B "$sanitized" -DCMAKE_BUILD_TYPE=Debug -DHESTREL_SANITIZERS=ON -DHESTREL_BUILD_TOOLS=OFF
cmake --build "$sanitized" -j "$(nproc)" --target hestrel_unit_tests
end
begin "sanitizers: unit tests"
ASAN_OPTIONS=detect_leaks=1 "$sanitized/tests/unit/hestrel_unit_tests" --gtest_brief=1
end

# Half a minute of each fuzzer, from the committed seeds (a longer run: bash scripts/fuzz.sh).
begin "fuzz: build + 2 x 30 s"
bash "$root/scripts/fuzz.sh" 30
end

# Then sixteen instances on two audio threads while the host edits the session, under
# ThreadSanitizer (its own build): any data race fails the run.
tsan="$root/build/tsan"
begin "tsan: build"
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DHESTREL_THREAD_SANITIZER=ON -DHESTREL_BUILD_TOOLS=OFF
cmake --build "$tsan" -j "$(nproc)" --target hestrel_stress_tests
end
begin "tsan: stress test"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
    "$tsan/tests/stress/hestrel_stress_tests" --gtest_brief=1 --seconds=10
end

# Then everything, the built bundle included, through CTest.
begin "debug: build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j "$(nproc)"
end
begin "debug: ctest"
ctest --test-dir "$build" --output-on-failure --timeout 900
end

# Then Windows: MinGW-w64 and Wine, the cross-build, and its tests under Wine.
if [ "${HESTREL_WINDOWS:-1}" = 1 ]; then
    begin "windows: setup --windows"
    bash "$root/scripts/setup.sh" --windows
    end
    begin "windows: cross-build"
    bash "$root/scripts/build-windows.sh"
    end
    begin "windows: tests under Wine"
    bash "$root/scripts/test-windows.sh" --no-build "$build"
    end
else
    echo "test.sh: HESTREL_WINDOWS=0: the Windows cross-build and its tests under Wine were LEFT OUT (a developer's shortcut; CI runs them)"
fi

report_times
