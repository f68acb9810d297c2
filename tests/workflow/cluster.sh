# Sourced by the SLURM test and the workflow benchmark, after common.sh (in
# the benchmark, after its own fail and stop_pid.sh): a
# one-node SLURM on this machine (munged, slurmctld and slurmd with a
# generated config, all state in a new folder, on free ports), and its stop,
# which ends exactly the daemons started here.
#
#   start_cluster DIR     starts it, its state in DIR; exits 1 on failure
#   stop_cluster          cancels its jobs and stops its daemons

daemons=() # PIDs of the daemons started here, in start order
stop_cluster() {
    local jobs i
    if [ ${#daemons[@]} -ge 2 ]; then
        # Jobs of this cluster only: SLURM_CONF names its controller.
        jobs=$(squeue -h -o %i 2>/dev/null)
        [ -z "$jobs" ] || scancel $jobs 2>/dev/null
        # A running step's slurmstepd would outlive slurmd.
        for ((i = 0; i < 60 && ${#jobs} > 0; i++)); do
            sleep 0.5
            jobs=$(squeue -h -o %i 2>/dev/null)
        done
    fi
    for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do stop_pid "${daemons[i]}"; done
    daemons=()
}
# start NAME READY-COMMAND COMMAND...: starts a daemon in the background with
# its own log, notes its PID, and waits up to 20 s until READY-COMMAND succeeds.
start() {
    local name=$1 ready=$2 i
    shift 2
    "$@" </dev/null >"$state/$name.out" 2>&1 &
    daemons+=($!)
    for ((i = 0; i < 200; i++)); do
        if eval "$ready" >/dev/null 2>&1; then return 0; fi
        kill -0 "${daemons[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    fail "$name did not start"
    cat "$state/$name.out" "$state/$name.log" 2>/dev/null | tail -20
    exit 1
}

# Variables stay global: the daemons' functions and the caller use them.
start_cluster() {
state=$1
mkdir -p "$state/munge" "$state/ctld" "$state/spool"
chown munge:munge "$state/munge"
chmod 700 "$state/munge"
mungekey -c -k "$state/munge/munge.key" && chown munge:munge "$state/munge/munge.key" &&
    chmod 400 "$state/munge/munge.key" || { fail "cannot make a munge key"; exit 1; }
socket=$state/munge/munge.socket

read -r ctld_port slurmd_port < <(python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in held))')
host=$(hostname -s)
memory=$(awk '/^MemTotal:/ { printf "%d", $2 / 1024 * 0.95 }' /proc/meminfo)
export SLURM_CONF=$state/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=pilomar-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MailProg=/bin/true
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=$memory State=UNKNOWN
PartitionName=debug Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF

start munged "munge -n -S '$socket' | unmunge -S '$socket'" \
    setpriv --reuid=munge --regid=munge --init-groups munged -F --force \
    --socket="$socket" --key-file="$state/munge/munge.key" --pid-file="$state/munge/munged.pid" \
    --log-file="$state/munge/munged.log" --seed-file="$state/munge/munged.seed"
start slurmctld "scontrol ping | grep -q UP" slurmctld -D -f "$SLURM_CONF"
start slurmd "[ \"\$(sinfo -h -N -o %T)\" = idle ]" slurmd -D -f "$SLURM_CONF" -N "$host"
}
