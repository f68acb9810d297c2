# Splits one coverage table into one shard per chromosome, in one pass.
#
#   SHARD_DIR=DIR CHROMOSOME_LIST=FILE LC_ALL=C \
#       awk -f shard_name.awk -f split_table.awk [TABLE]
#
# Only lines of exactly three tab-separated fields go on, copied unchanged
# (a carriage return stays), so each shard holds what pilomar would have read
# of that chromosome. Shard DIR/NAME.txt gets the lines of chromosome NAME,
# NAME encoded by shard_name.awk, so no name leaves DIR. FILE lists the
# chromosomes as first seen, one a line. One shard is open at a time; a
# chromosome that comes back is appended to. The path names come in the
# environment: -v would read escapes in them.
#
# What makes pilomar refuse an input fails the split too: a text that starts
# with the gzip magic (gzip data under a plain name) and a line longer than
# 16777216 bytes. The caller cuts lines at 16777217 bytes (fold -b) so that
# such a line costs no memory here; a three-field piece of one still fails
# the merge that reads it.

# exit runs END next; failed keeps END from going on.
function fail(message) {
    print "split: " message > "/dev/stderr"
    failed = 1
    exit 1
}

function refuse_gzip_data() {
    if (substr($0, 1, 2) == "\037\213")
        fail("the table starts with gzip data, not text: a gzip file needs a name ending in gz")
}

function close_shard() {
    if (close(shard) != 0) fail("cannot write " shard)
}

BEGIN {
    FS = "\t"
    dir = ENVIRON["SHARD_DIR"]
    list = ENVIRON["CHROMOSOME_LIST"]
    if (dir == "" || list == "") fail("SHARD_DIR and CHROMOSOME_LIST must be set")
    shard_name_init()
    printf "" > list  # a table without data still lists no chromosome
    writing = 0
}

# The tests of the first line run where a line starts a block or is passed
# over: never for the lines in between.
NF != 3 {
    if (NR == 1) refuse_gzip_data()
    if (length($0) > 16777216) fail("line " NR " is longer than 16777216 bytes")
    next
}

{
    # Compared as text: awk would call chromosomes 1 and 01 equal numbers.
    if (!writing || $1 != chrom) {
        if (NR == 1) refuse_gzip_data()
        if (writing) close_shard()
        chrom = $1 ""
        shard = dir "/" shard_name(chrom) ".txt"
        if (!(chrom in seen)) {
            seen[chrom] = 1
            print chrom > list
        }
        writing = 1
    }
    print >> shard
}

END {
    if (failed) exit 1
    if (writing) close_shard()
    if (close(list) != 0) fail("cannot write " list)
}
