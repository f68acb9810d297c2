#!/usr/bin/env python3
# Joins merged parts one after another into one table:
#
#   join_parts.py [--summary HEADER] OUT PART...
#
# The table is written under a temporary name beside OUT and renamed to OUT
# only when complete, so a join that is stopped half-way leaves no file that
# passes for the table. gzip parts (BGZF, as pilomar -@ writes them) are
# copied as they are: gzip members one after another read as one stream.
#
# With --summary, each part starts with the summary's header line; the first
# is kept and the others are cut out. In a BGZF part only the block that
# holds the header is decompressed and written anew, so the table stays BGZF
# and the rest is copied. HEADER (with its line feed) is written when no part
# has any line.
import os
import shutil
import struct
import sys
import zlib

import bgzf


def fail(message):
    print(f"join: {message}", file=sys.stderr)
    sys.exit(1)


def bgzf_block(data):
    """One BGZF block holding data (at most 64 KiB)."""
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = packer.compress(data) + packer.flush()
    return (bgzf.HEADER + struct.pack("<H", len(bgzf.HEADER) + 2 + len(body) + 8 - 1) + body
            + struct.pack("<II", zlib.crc32(data), len(data)))


def read_block(f, name):
    """The next BGZF block of f: (its bytes, its data), or None at the end."""
    head = f.read(18)
    if not head:
        return None
    if len(head) < 18 or not bgzf.starts_block(head):
        fail(f"{name} is not BGZF")
    size = struct.unpack_from("<H", head, 16)[0] + 1
    rest = f.read(size - 18)
    if len(rest) != size - 18:
        fail(f"{name} ends inside a block")
    block = head + rest
    return block, zlib.decompress(block[18:-8], -15)


def copy_without_header(src, dst, name, gz):
    """Copies src to dst without its first line."""
    if not gz:
        src.readline()
        shutil.copyfileobj(src, dst, 1 << 20)
        return
    while True:
        read = read_block(src, name)
        if read is None:
            return
        data = read[1]
        cut = data.find(b"\n")
        if cut >= 0:
            if cut + 1 < len(data):
                dst.write(bgzf_block(data[cut + 1:]))
            shutil.copyfileobj(src, dst, 1 << 20)
            return


def copy_all(src, dst):
    """The rest of src onto dst, inside the kernel where it can."""
    dst.flush()
    try:
        while os.sendfile(dst.fileno(), src.fileno(), None, 1 << 30) > 0:
            pass
    except OSError:
        shutil.copyfileobj(src, dst, 1 << 20)


def main(args):
    header = None
    if args[:1] == ["--summary"]:
        header = args[1].encode()
        args = args[2:]
    if len(args) < 1:
        fail("usage: join_parts.py [--summary HEADER] OUT PART...")
    out, parts = args[0], args[1:]
    gz = out.endswith("gz")
    temporary = os.path.join(os.path.dirname(out) or ".", "." + os.path.basename(out) + ".partial")
    wrote_header = False
    try:
        with open(temporary, "wb") as dst:
            for part in parts:
                if os.path.getsize(part) == 0:
                    continue
                with open(part, "rb") as src:
                    if header is not None and wrote_header:
                        copy_without_header(src, dst, part, gz)
                    else:
                        copy_all(src, dst)
                wrote_header = True
            if not wrote_header:
                if header is not None:
                    dst.write(bgzf_block(header) + bgzf.EOF if gz else header)
                elif gz:
                    dst.write(bgzf.EOF)
        os.replace(temporary, out)
    except OSError as e:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        fail(str(e))


if __name__ == "__main__":
    main(sys.argv[1:])
