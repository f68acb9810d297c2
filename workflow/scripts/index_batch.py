# The index job of one batch of samples (a Snakemake script: it reads the
# `snakemake` object): makes each member's indexed table with
# index_sample.sh, several side by side, renames each into place when it is
# whole, and writes the batch's stamp.
#
# The one idea: a member whose table was made from the same file (same size
# and time) with the same settings is left as it is, so a batch rerun for
# one changed sample redoes only that sample. Each table's record
# (TABLE.src) is written after the table is whole, and removed before it is
# made anew.
#
# A member that fails does not stop the others; the job fails at the end,
# naming each failed sample on standard error (shown in Snakemake's own
# output, also when the logs cannot be written, as on a full disk) and in
# the batch's log, with its messages in its own log.
import concurrent.futures
import json
import os
import subprocess
import sys


def source_record(member, settings):
    """What the table of member is made from: its file's size and time, and
    the settings (with those of a reference they name)."""
    st = os.stat(member["path"])
    return {"path": member["path"], "size": st.st_size, "mtime_ns": st.st_mtime_ns,
            "settings": settings}


def up_to_date(member, record):
    try:
        with open(member["table"] + ".src") as f:
            if json.load(f) != record:
                return False
    except (OSError, ValueError):
        return False
    return os.path.exists(member["table"]) and os.path.exists(member["table"] + ".tbi")


def write_text(path, text):
    """Writes text to path; returns the error message, or None."""
    try:
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return None
    except OSError as e:
        return f"cannot write {path}: {e.strerror}"


def index_one(member, record, script, threads, level, depth_options):
    """Indexes one member; returns (name, None) or (name, first error line)."""
    table = member["table"]
    for path in (table + ".src", table + ".partial", table + ".partial.tbi"):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
        except OSError as e:
            return member["name"], f"cannot remove {path}: {e.strerror}"
    try:
        os.makedirs(os.path.dirname(member["table"]) or ".", exist_ok=True)
    except OSError as e:
        return member["name"], f"cannot make {os.path.dirname(member['table'])}: {e.strerror}"
    options = depth_options if member["kind"] == "alignment" else []
    done = subprocess.run(["bash", script, member["kind"], member["path"], member["table"],
                           str(threads), str(level)] + options,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    messages = done.stderr.decode(errors="replace")
    write_text(member["log"], messages)  # on failure the error line is shown anyway
    if done.returncode != 0:
        lines = [l for l in messages.splitlines() if l.strip()]
        return member["name"], (lines[-1] if lines else f"index_sample.sh exited {done.returncode}")
    try:
        os.replace(table + ".partial.tbi", table + ".tbi")
        os.replace(table + ".partial", table)
    except OSError as e:
        return member["name"], f"cannot rename {table}.partial: {e.strerror}"
    error = write_text(table + ".src", json.dumps(record) + "\n")
    return member["name"], error


def run(sm):
    params = sm.params
    members = params.members
    settings = params.settings
    threads = max(1, int(sm.threads))
    side_by_side = max(1, min(threads, len(members)))
    per_sample = max(1, threads // side_by_side)
    records = {m["name"]: source_record(m, settings) for m in members}
    todo = [m for m in members if not up_to_date(m, records[m["name"]])]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(side_by_side) as pool:
        futures = [pool.submit(index_one, m, records[m["name"]], params.script, per_sample,
                               params.level, params.depth_options) for m in todo]
        for future in futures:
            name, error = future.result()
            results[name] = error
    lines = []
    for m in members:
        if m["name"] not in results:
            lines.append(f"{m['name']}: up to date")
        elif results[m["name"]] is None:
            lines.append(f"{m['name']}: indexed")
        else:
            lines.append(f"{m['name']}: failed, see {m['log']}")
    failed = [m for m in members if results.get(m["name"])]
    for m in failed:
        print(f"index: sample {m['name']} ({m['path']}): {results[m['name']]}", file=sys.stderr)
    log_error = write_text(sm.log[0], "".join(l + "\n" for l in lines))
    if log_error:
        print(f"index: {log_error}", file=sys.stderr)
    if failed:
        return 1
    stamp_error = write_text(sm.output[0], "".join(m["name"] + "\n" for m in members))
    if stamp_error:
        print(f"index: {stamp_error}", file=sys.stderr)
        return 1
    return 0


sys.exit(run(snakemake))  # noqa: F821 (Snakemake's script object)
