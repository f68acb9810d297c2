# What makes a file BGZF, for workflow/Snakefile (which reads a table in
# place only when it is BGZF) and join_parts.py (which writes and reads
# BGZF blocks): a gzip member whose extra field "BC" holds the block's size.

# The fixed part of a block's header, up to the size field.
HEADER = b"\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0"
# The empty block that ends a BGZF file.
EOF = bytes.fromhex("1f8b08040000000000ff0600424302001b0003000000000000000000")


def starts_block(head):
    """Whether head, the first bytes of a file, open a BGZF block."""
    return head[:4] == HEADER[:4] and head[12:14] == HEADER[12:14]
