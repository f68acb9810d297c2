# The chromosome order and the shards of one run: which chromosomes each
# merge job writes. Imported by workflow/Snakefile, and run as its plan job
# (job(), run by a plain Python).
#
# The one idea: the indexes already know each sample's chromosomes, their
# extent and their line counts, so the order, the lengths, the warnings and
# a balanced split into shards come from them (and from the BAM/CRAM
# headers), without reading a table. Shards are runs of consecutive
# chromosomes of the order, so the parts joined one after another are the
# table of one ordered merge.

import gzip
import struct
import subprocess


# --- indexes ------------------------------------------------------------------


class IndexError_(Exception):
    pass


def _read_index(path):
    """names, {name: (extent, lines)} of a .tbi or .csi index. The extent is
    the end of the last bin that holds data, a length to within 16 kb; the
    lines are those the index counted (its pseudo-bin), or None."""
    with gzip.open(path, "rb") as f:
        data = f.read()
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from(fmt, data, at)
        at += struct.calcsize(fmt)
        return values

    magic = data[:4]
    at = 4
    if magic == b"TBI\1":
        (n_ref,) = take("<i")
        take("<6i")
        (l_nm,) = take("<i")
        names = data[at:at + l_nm].split(b"\0")[:-1]
        at += l_nm
        min_shift, depth, csi = 14, 5, False
    elif magic == b"CSI\1":
        min_shift, depth, l_aux = take("<3i")
        aux = data[at:at + l_aux]
        at += l_aux
        names = []
        if l_aux >= 28:
            (l_nm,) = struct.unpack_from("<i", aux, 24)
            names = aux[28:28 + l_nm].split(b"\0")[:-1]
        (n_ref,) = take("<i")
        csi = True
    else:
        raise IndexError_(f"{path} is not a .tbi or .csi index")
    meta_bin = ((1 << (3 * depth + 3)) - 1) // 7 + 1
    stats = {}
    for ref in range(n_ref):
        (n_bin,) = take("<i")
        extent, lines = 0, None
        for _ in range(n_bin):
            if csi:
                bin_, _loffset, n_chunk = take("<IQi")
            else:
                bin_, n_chunk = take("<Ii")
            chunks = take(f"<{2 * n_chunk}Q")
            if bin_ == meta_bin:
                if n_chunk >= 2:
                    lines = chunks[2] + chunks[3]
                continue
            level = 0
            while bin_ >= ((1 << (3 * (level + 1))) - 1) // 7:
                level += 1
            first = ((1 << (3 * level)) - 1) // 7
            span = 1 << (min_shift + 3 * (depth - level))
            extent = max(extent, (bin_ - first + 1) * span)
        if not csi:
            (n_intv,) = take("<i")
            at += 8 * n_intv
        if ref < len(names):
            stats[names[ref]] = (extent, lines)
    return names, stats


def _sq_fields(fields):
    """The name (SN:, None without one) and the length text (LN:, empty
    without one) among the fields of an @SQ line."""
    name = next((f[3:] for f in fields if f.startswith(b"SN:")), None)
    length = next((f[3:] for f in fields if f.startswith(b"LN:")), b"")
    return name, length


def _alignment_header(path, reference):
    """names and {name: length} of a BAM/CRAM file's @SQ lines."""
    command = ["samtools", "view", "-H"] + (["--reference", reference] if reference else []) + [path]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise IndexError_(f"cannot read the header of {path}: "
                          + done.stderr.decode(errors="replace").strip())
    names, lengths = [], {}
    for line in done.stdout.split(b"\n"):
        fields = line.split(b"\t")
        if fields[0] != b"@SQ":
            continue
        name, length = _sq_fields(fields)
        if name is None:
            continue
        names.append(name)
        if length.isdigit():
            lengths[name] = int(length)
    return names, lengths


def read_order_file(path):
    """The names of an order file read as pilomar --order reads one, and
    the lengths it gives (.fai column 2, @SQ LN:)."""
    names, lengths, seen = [], {}, set()
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if line.endswith(b"\r"):
            line = line[:-1]
        if line == b"":
            continue
        fields = line.split(b"\t")
        length = b""
        if not line.startswith(b"@"):
            name = fields[0]
            length = fields[1] if len(fields) > 1 else b""
        elif fields[0] == b"@SQ":
            name, length = _sq_fields(fields)
            if name is None:
                continue
        else:
            continue
        if name in seen:
            raise IndexError_(f"{path} line {number}: chromosome {show(name)} is listed twice")
        seen.add(name)
        names.append(name)
        if length.isdigit():
            lengths[name] = int(length)
    if not names:
        raise IndexError_(f"{path} names no chromosome")
    return names, lengths


def show(name):
    return repr(name.decode("utf-8", "backslashreplace"))


# --- shards -------------------------------------------------------------------


def balance(weights, k):
    """Cuts the sequence of weights into at most k runs of consecutive items
    whose largest sum is as small as it can be; returns the runs' sizes."""
    if not weights:
        return []

    def runs_within(limit):
        sizes, total = [], 0
        for w in weights:
            if sizes and total + w <= limit:
                sizes[-1] += 1
                total += w
            else:
                sizes.append(1)
                total = w
        return sizes

    low, high = max(weights), sum(weights)
    while low < high:
        middle = (low + high) // 2
        if len(runs_within(middle)) <= k:
            high = middle
        else:
            low = middle + 1
    return runs_within(low)


# --- the default order ----------------------------------------------------------


def agreed_order(tables):
    """The order of chromosomes that every table agrees with: tables is a
    list of (sample, names in the table's order). Each table's sequence is
    merged into one order, a name as early as the tables allow, ties going
    to the name seen first (in column order), so tables that all share one
    order give it unchanged. Raises IndexError_ naming two tables (or, when
    no two disagree outright, the tables of a cycle) when there is none."""
    import heapq

    first, after, before_count = {}, {}, {}
    for _sample, names in tables:
        for name in names:
            if name not in first:
                first[name] = len(first)
                after[name] = set()
                before_count[name] = 0
        for a, b in zip(names, names[1:]):
            if b not in after[a]:
                after[a].add(b)
                before_count[b] += 1
    ready = [(first[n], n) for n in first if before_count[n] == 0]
    heapq.heapify(ready)
    order = []
    while ready:
        _rank, name = heapq.heappop(ready)
        order.append(name)
        for b in after[name]:
            before_count[b] -= 1
            if before_count[b] == 0:
                heapq.heappush(ready, (first[b], b))
    if len(order) == len(first):
        return order
    raise IndexError_(disagreement(tables, {n for n in first if before_count[n] > 0}))


def disagreement(tables, stuck):
    """The message on tables that no order fits; stuck holds the names left
    over, which lie on a cycle or after one."""
    earlier = {}  # (a, b) -> the first sample that has a before b
    for sample, names in tables:
        names = [n for n in names if n in stuck]
        for i, a in enumerate(names):
            for b in names[i + 1:]:
                if (b, a) in earlier:
                    return (f"samples {earlier[(b, a)]} and {sample} disagree on the order of "
                            f"chromosomes {show(b)} and {show(a)}: set chromosomes: to the "
                            "order to merge in")
                earlier.setdefault((a, b), sample)
    samples = [sample for sample, names in tables if len([n for n in names if n in stuck]) > 1]
    return (f"samples {', '.join(samples)} together put chromosomes "
            f"{', '.join(show(n) for n in sorted(stuck))} in no one order: set chromosomes: to "
            "the order to merge in")


# --- the plan -----------------------------------------------------------------


class Sample:
    def __init__(self, name, path, index, alignment):
        self.name, self.path, self.index, self.alignment = name, path, index, alignment


def make_plan(samples, shards, listed=None, order_file=None, reference=None):
    """samples: Sample list in column order; listed: the config's list of
    names (text); order_file: the config's order file. Returns (order,
    runs, walk, messages): the names in order (bytes), the names of each of
    the `shards` shards, the walk of the merges ("whole" when there is one
    shard and every table holds only chromosomes of the order, in its
    order, so that one walk over the whole tables writes it; "regions"
    otherwise), and the warning and note lines for the run's log."""
    messages = []
    indexed = {}
    for s in samples:
        indexed[s.name] = _read_index(s.index)
    headers = {s.name: _alignment_header(s.path, reference) for s in samples if s.alignment}

    lengths = {}
    if listed is not None:
        order = [n.encode() for n in listed]
    elif order_file is not None:
        order, lengths = read_order_file(order_file)
    elif headers:
        order = headers[next(s.name for s in samples if s.alignment)][0]
    else:
        order = agreed_order([(s.name, indexed[s.name][0]) for s in samples])
    for names, header_lengths in headers.values():
        for name, length in header_lengths.items():
            lengths.setdefault(name, length)

    in_order = set(order)
    if listed is not None or order_file is not None:
        held = set()
        for s in samples:
            held.update(indexed[s.name][0])
            if s.alignment:
                held.update(headers[s.name][0])
        if not held & in_order:
            where = "chromosomes:" if listed is not None else f"chromosomes: {order_file}"
            raise IndexError_(f"no sample holds any chromosome of {where} (the first is "
                              f"{show(order[0])}): is it a list of another genome?")
        for name in order:
            if name not in held:
                messages.append(f"warning: chromosome {show(name)} is in chromosomes: "
                                "but no sample has it; it gives no line")
    left_out = {}
    for s in samples:
        for name, (_extent, lines) in indexed[s.name][1].items():
            if name not in in_order:
                left_out.setdefault(name, []).append((s.name, lines))
    for name, where in left_out.items():
        counts = ", ".join(f"{sample} {'some' if lines is None else lines}" for sample, lines in where)
        total = sum(lines or 0 for _sample, lines in where)
        messages.append(f"warning: chromosome {show(name)} is not among the chromosomes merged: "
                        f"{total} lines left out ({counts})")
    for s in samples:
        if not s.alignment:
            continue
        in_header = set(headers[s.name][0])
        lacking = [show(name) for name in order if name not in in_header]
        if lacking:
            messages.append(f"note: sample {s.name} ({s.path}) has no chromosome{'s' * (len(lacking) > 1)} "
                            f"{', '.join(lacking)} in its header: its column is 0 there")

    weights = []
    for name in order:
        length = lengths.get(name)
        if length is None:
            length = max((indexed[s][1].get(name, (0, 0))[0] for s in indexed), default=0)
        weights.append(max(1, length))
    runs, at = [], 0
    for size in balance(weights, shards):
        runs.append(order[at:at + size])
        at += size
    runs += [[] for _ in range(shards - len(runs))]
    rank = {name: i for i, name in enumerate(order)}
    whole = (shards == 1 and order and all(fits_order_file(n) for n in order)
             and all(follows(indexed[s.name][0], rank) for s in samples))
    return order, runs, "whole" if whole else "regions", messages


def fits_order_file(name):
    """Whether pilomar --order reads name back from a line of its own: it
    passes over blank lines and lines of white space, reads a line that
    starts with @ as a SAM header line, and drops a carriage return at the
    end."""
    return name.strip() != b"" and not name.startswith(b"@") and not name.endswith(b"\r")


def follows(names, rank):
    """Whether a table whose chromosomes come as names (its index's order)
    reads as a whole merge with --order takes it: each of them in the
    order (rank, a name's place in it), in the order's sequence."""
    at = -1
    for name in names:
        if rank.get(name, -1) <= at:
            return False
        at = rank[name]
    return True


def try_plan(samples, shards, listed=None, order_file=None, reference=None):
    """make_plan(), with an index or header that cannot be read told as
    (None, None, None, [its one message])."""
    try:
        return make_plan(samples, shards, listed=listed, order_file=order_file, reference=reference)
    except (IndexError_, OSError, EOFError, struct.error) as e:
        return None, None, None, [f"plan: {e}"]


def name_lines(names):
    """The contents of an order or shard file: one name a line."""
    return b"".join(n + b"\n" for n in names)


# --- the plan job -------------------------------------------------------------


def remove_other_lists(keep):
    """Removes the table lists of earlier cohorts beside keep
    (WORK/tables-DIGEST.txt)."""
    import glob
    import os

    folder = os.path.dirname(keep) or "."
    for path in glob.glob(os.path.join(glob.escape(folder), "tables-*.txt")):
        if os.path.basename(path) != os.path.basename(keep):
            try:
                os.unlink(path)
            except OSError:
                pass


def job(args):
    """The plan job: JOBS ORDER LIST WALK LOG SHARD... Makes the plan of the
    samples in the run's file of jobs (JSON, written by the Snakefile when
    the run starts) and writes the order, the shard lists, the walk, the
    table list (for a whole walk, the one whose plain tables are the
    samples' own files) and the log; the warnings and notes also go to
    standard error, which Snakemake shows."""
    import json
    import sys

    jobs, order_out, list_out, walk_out, log_out = args[:5]
    shard_files = args[5:]
    try:
        with open(jobs) as f:
            p = json.load(f)["plan"]
    except (OSError, ValueError, KeyError) as e:
        print(f"plan: cannot read {jobs}: {e}", file=sys.stderr)
        return 1
    samples = [Sample(*s) for s in p["samples"]]
    order, runs, walk, messages = try_plan(samples, len(shard_files), listed=p["listed"],
                                           order_file=p["order_file"], reference=p["reference"])
    with open(log_out, "w") as log:
        for m in messages:
            for stream in (log, sys.stderr):
                print(m, file=stream)
    if order is None:
        return 1
    for path, names in [(order_out, order)] + list(zip(shard_files, runs)):
        with open(path, "wb") as f:
            f.write(name_lines(names))
    with open(list_out, "w") as f:
        f.write(p["whole_tables"] if walk == "whole" else p["tables"])
    with open(walk_out, "w") as f:
        f.write(walk + "\n")
    remove_other_lists(list_out)
    return 0


if __name__ == "__main__":
    import sys

    sys.exit(job(sys.argv[1:]))
