#!/bin/bash
# The Slurm example for real: starts a one-node Slurm cluster on this machine (munged, slurmctld
# and slurmd on this host, in a folder of their own and on ports of their own), submits
# examples/slurm/poster.sh with a small picture, waits for its merge job, and compares the merged
# PNG with the picture drawn by one process. Everything it started is stopped on every way out.
# Skipped (status 77) where it cannot run: not the superuser, or Slurm or MUNGE not installed.
# Usage: slurm_test.sh RENDER_PROGRAM SOURCE_DIR
set -euo pipefail
render=$(realpath "$1")
source_dir=$(realpath "$2")

skip() {
    echo "SKIPPED: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "a Slurm cluster of one's own needs the superuser (its daemons run as root here)"
for program in munged slurmctld slurmd sbatch scontrol; do
    command -v "$program" >/dev/null || PATH=$PATH:/usr/sbin
    command -v "$program" >/dev/null || skip "$program is not installed (the packages slurm-wlm and munge)"
done

work=$(mktemp -d /tmp/zarnik1-slurm.XXXXXX)
pids=()
cleanup() {
    local status=$?
    [ -n "${SLURM_CONF:-}" ] && scancel --quiet --user=root >/dev/null 2>&1 || true
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        # Waits for a daemon to end, a few seconds at most, then ends it outright.
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    if [ $status -ne 0 ] && [ -d "$work" ]; then
        for log in "$work"/*.log "$work"/run/parts/*.log; do
            [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
        done
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

host=$(hostname -s)
# Ports few other programs take, different for each run.
port=$((20000 + RANDOM % 20000))
mkdir -p "$work/state" "$work/spool" "$work/run"
head -c 1024 /dev/urandom >"$work/munge.key"
chmod 600 "$work/munge.key"
cat >"$work/slurm.conf" <<CONF
ClusterName=zarnik1test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$work/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName=$host NodeAddr=127.0.0.1 NodeHostname=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=local Nodes=ALL Default=YES MaxTime=10 State=UP
CONF
export SLURM_CONF=$work/slurm.conf

# The daemons in the foreground, as children of this script, so that it can stop them.
munged --foreground --force --socket="$work/munge.socket" --key-file="$work/munge.key" \
    --pid-file="$work/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munged.seed" \
    >"$work/munged.out.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/munge.socket" ] && break; sleep 0.1; done
slurmctld -D -f "$SLURM_CONF" >"$work/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$work/slurmd.out.log" 2>&1 &
pids+=($!)
ready=
for _ in $(seq 150); do
    if sinfo --noheader --states=idle --format=%n 2>/dev/null | grep -qx "$host"; then
        ready=1
        break
    fi
    sleep 0.2
done
[ -n "$ready" ] || { echo "FAIL: the cluster's node did not come up"; exit 1; }

picture=(--preset fern --fit --shade log --colour maps --points 300000 --size 160x120 --chains 12)
cd "$work/run"
"$render" "${picture[@]}" --quiet -o whole.png
# The example, as a user runs it, with zarnik1-render found where the build put it.
submitted=$(PATH=$(dirname "$render"):$PATH "$source_dir/examples/slurm/poster.sh" 3 merged.png "${picture[@]}")
echo "$submitted"
merge=${submitted##* }
state=
for _ in $(seq 600); do
    state=$(scontrol show job "$merge" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')
    case $state in
        COMPLETED | FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY) break ;;
    esac
    sleep 0.2
done
[ "$state" = COMPLETED ] || { echo "FAIL: the merge job ended $state"; exit 1; }
ls parts
[ "$(ls parts/*.part | wc -l)" -eq 3 ] || { echo "FAIL: not three parts"; exit 1; }
cmp whole.png merged.png || { echo "FAIL: the merged picture is not the one drawn on one machine"; exit 1; }
echo "PASSED: 3 shards on Slurm merged into the picture drawn on one machine"
