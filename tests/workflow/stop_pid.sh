# Sourced by tests/workflow/common.sh and by bench/workflow, which cannot
# source common.sh: the one way a process started here is stopped.

# stop_pid PID [SECONDS]: stops a child of this shell (SIGTERM, then SIGKILL
# after SECONDS, default 5) and reaps it. Its status is 0, so that a stop
# under errexit goes on to the next process.
stop_pid() {
    local i
    kill "$1" 2>/dev/null
    for ((i = 0; i < ${2:-5} * 10; i++)); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}
