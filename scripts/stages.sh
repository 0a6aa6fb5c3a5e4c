# Sourced by the scripts that CI runs: each step runs under a time bound and its time is
# written down; the outermost script prints every step's time when it ends, on every
# path, so a run that fails or hangs still shows where its time went.
#   stage NAME SECONDS COMMAND [ARGUMENT...]
# A step still running after SECONDS is stopped (its whole process group: TERM, then
# KILL 20 s later) and fails the script with a message that names it and its bound.

if [ -z "${RBFINDER_STAGE_LOG:-}" ]; then
    RBFINDER_STAGE_LOG="$(mktemp)"
    export RBFINDER_STAGE_LOG
    export RBFINDER_STAGE_DEPTH=0
    rbfinder_run_started=$SECONDS
    # Called from the EXIT trap of the outermost script.
    print_stage_times() {
        local status=$?
        echo
        echo "Step times (s):"
        sort -n -k1,1 "$RBFINDER_STAGE_LOG" | cut -f2- |
            while IFS=$'\t' read -r depth name seconds result; do
                printf '%*s%-*s %6s  %s\n' $((depth * 2)) '' $((44 - depth * 2)) "$name" \
                    "$seconds" "$result"
            done
        echo "Total: $((SECONDS - rbfinder_run_started)) s"
        rm -f "$RBFINDER_STAGE_LOG"
        return "$status"
    }
fi

stage() {
    local name="$1" limit="$2" status=0 started begun
    shift 2
    started=$SECONDS
    begun="$(date +%s%N)"
    echo "== $name (at most $limit s)"
    # timeout puts the step in a process group of its own; a signal that ends this script
    # (Ctrl+C, or the bound of an enclosing step) must end that group too.
    RBFINDER_STAGE_DEPTH=$((RBFINDER_STAGE_DEPTH + 1)) \
        timeout --kill-after=20 "$limit" "$@" &
    rbfinder_step_pid=$!
    trap 'kill -TERM -- "-$rbfinder_step_pid" 2>/dev/null; exit 143' INT TERM
    wait "$rbfinder_step_pid" || status=$?
    rbfinder_step_pid=""
    trap - INT TERM
    local result=ok
    # 124 from a step inside this one, which ended sooner, is that step's own bound.
    if { [ "$status" = 124 ] || [ "$status" = 137 ]; } && [ $((SECONDS - started)) -ge "$limit" ]; then
        result="STOPPED after its bound of $limit s"
        echo "== $name: STOPPED after its bound of $limit s: it hung or ran far too long" >&2
    elif [ "$status" != 0 ]; then
        result="FAILED (status $status)"
        echo "== $name: FAILED with status $status" >&2
    fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$begun" "$RBFINDER_STAGE_DEPTH" "$name" \
        $((SECONDS - started)) "$result" >>"$RBFINDER_STAGE_LOG"
    return "$status"
}

# stage_begin NAME SECONDS COMMAND [ARGUMENT...]: the same step, run beside the steps that
# follow (a test run that mostly waits beside a build); its output is held back until
# stage_end, which waits for every step begun and fails as stage would for any that failed.
rbfinder_begun_pids=()
rbfinder_begun_logs=()
rbfinder_step_pid=""
# A step begun beside others that fails tells this script at once (SIGUSR1): the step
# running in front is stopped and the script ends, instead of waiting for that step.
stage_failed_beside() {
    echo "== a step run beside the others failed: stopping the run" >&2
    if [ -n "$rbfinder_step_pid" ]; then
        kill -TERM -- "-$rbfinder_step_pid" 2>/dev/null || true
    fi
    exit 1
}
stage_begin() {
    local log
    log="$(mktemp)"
    trap stage_failed_beside USR1
    (stage "$@" || kill -USR1 $$) >"$log" 2>&1 &
    rbfinder_begun_pids+=($!)
    rbfinder_begun_logs+=("$log")
}

stage_end() {
    local i status=0
    for i in "${!rbfinder_begun_pids[@]}"; do
        wait "${rbfinder_begun_pids[$i]}" || status=$?
        cat "${rbfinder_begun_logs[$i]}"
        rm -f "${rbfinder_begun_logs[$i]}"
    done
    rbfinder_begun_pids=()
    rbfinder_begun_logs=()
    return "$status"
}

# For an EXIT trap: ends the steps begun and not yet waited for.
stage_stop_begun() {
    local pid
    for pid in "${rbfinder_begun_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for log in "${rbfinder_begun_logs[@]}"; do
        cat "$log" 2>/dev/null || true
        rm -f "$log"
    done
}
