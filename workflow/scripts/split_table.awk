# Splits one coverage table into one shard per chromosome, in one pass.
#
#   SHARD_DIR=DIR CHROMOSOME_LIST=FILE LC_ALL=C \
#       awk -f shard_name.awk -f split_table.awk [TABLE]
#
# Only lines of exactly three tab-separated fields go on, copied unchanged
# (a carriage return stays), so each shard holds what pilomar would have read
# of that chromosome. Shard DIR/NAME.txt gets the lines of chromosome NAME,
# NAME encoded by shard_name.awk, so no name leaves DIR. FILE lists the
# chromosomes as first seen, one a line.
# One shard is open at a time; a chromosome that comes back is appended to.
# The path names come in the environment: -v would read escapes in them.

# exit runs END next; failed keeps END from going on.
function fail(message) {
    print "split: " message > "/dev/stderr"
    failed = 1
    exit 1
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

NF == 3 {
    # Compared as text: awk would call chromosomes 1 and 01 equal numbers.
    if (!writing || $1 != chrom) {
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
