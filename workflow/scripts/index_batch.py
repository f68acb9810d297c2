# The index job of one batch of samples: makes each member's indexed table
# with index_sample.sh, several side by side, renames each into place when
# it is whole, and writes the batch's stamp.
#
#   index_batch.py JOBS BATCH THREADS STAMP LOG
#
# JOBS is the run's file of jobs (JSON, written by the Snakefile when the
# run starts): the members and settings of each BATCH. A plain Python,
# without Snakemake, starts in a twentieth of the time.
#
# The one idea: a member whose table was made from the same file (same size
# and time) with the same settings is left as it is, so a batch rerun for
# one changed sample redoes only that sample. Each table's record
# (TABLE.src) is written after the table is whole, and removed before it is
# made anew.
#
# A plain table, the most common sample, is made by bgzip and tabix run
# straight from here, two processes where index_sample.sh needs eight;
# whatever that way does not pass cleanly (a refused format, a failed
# write, any message of tabix) is done again by index_sample.sh, which
# says what is wrong.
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


def tell(line):
    """One line on standard error in one write: the index jobs of a run
    share Snakemake's output, and a line written in pieces (print writes
    the text and its line end apart) can be cut by another job's."""
    sys.stderr.flush()
    data = (line + "\n").encode(errors="replace")
    while data:
        data = data[os.write(2, data):]


def write_text(path, text):
    """Writes text to path; returns the error message, or None."""
    try:
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return None
    except OSError as e:
        return f"cannot write {path}: {e.strerror}"


# The first bytes of data that a plain table may not start with: gzip,
# bzip2, xz and zstd (index_sample.sh says which).
REFUSED_STARTS = (b"\x1f\x8b", b"BZh", b"\xfd7zXZ\x00", b"\x28\xb5\x2f\xfd")


def index_text(member, threads, level):
    """Makes TABLE.partial and its .tbi from a plain table as index_sample.sh
    does; returns whether that went cleanly (else the script is to do it)."""
    table = member["table"]
    try:
        with open(member["path"], "rb") as f:
            if f.read(6).startswith(REFUSED_STARTS):
                return False
        with open(table + ".partial", "wb") as out:
            done = subprocess.run(["bgzip", "-@", str(threads), "-l", str(level), "-c", member["path"]],
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            return False
        done = subprocess.run(["tabix", "-f", "-s1", "-b2", "-e2", table + ".partial"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        return done.returncode == 0 and not done.stderr
    except OSError:
        return False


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
    if member["kind"] == "text" and not table.endswith(".bed.gz") and index_text(member, threads, level):
        write_text(member["log"], "")
    else:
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


def run(members, settings, threads, stamp, log):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "index_sample.sh")
    threads = max(1, threads)
    side_by_side = max(1, min(threads, len(members)))
    per_sample = max(1, threads // side_by_side)
    records = {m["name"]: source_record(m, settings) for m in members}
    todo = [m for m in members if not up_to_date(m, records[m["name"]])]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(side_by_side) as pool:
        futures = [pool.submit(index_one, m, records[m["name"]], script, per_sample,
                               settings["level"], settings["depth_options"]) for m in todo]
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
        tell(f"index: sample {m['name']} ({m['path']}): {results[m['name']]}")
    log_error = write_text(log, "".join(l + "\n" for l in lines))
    if log_error:
        tell(f"index: {log_error}")
    if failed:
        return 1
    stamp_error = write_text(stamp, "".join(m["name"] + "\n" for m in members))
    if stamp_error:
        tell(f"index: {stamp_error}")
        return 1
    return 0


def main(args):
    jobs, batch, threads, stamp, log = args
    try:
        with open(jobs) as f:
            job = json.load(f)
        members = job["batches"][batch]
    except (OSError, ValueError, KeyError) as e:
        tell(f"index: cannot read batch {batch} of {jobs}: {e}")
        return 1
    return run(members, job["settings"], int(threads), stamp, log)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
