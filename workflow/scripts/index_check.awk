# Reads tabix's messages on indexing a table and fails where the indexed
# table would not read as the table itself reads in pilomar.
#
#   LC_ALL=C awk [-v fields=4] -f index_check.awk MESSAGES
#
# fields=4 for a file of runs (chrom, start, end, depth), whose four-field
# lines are its data.
#
# tabix passes over a line whose position is no number, with a message that
# quotes the line. pilomar passes over lines without exactly three fields
# too, so those are fine; but a three-field line is data to pilomar, and a
# line beyond 16 MiB stops it, so either fails the index job as it would
# fail one merge. Lines passed over make it exit 3: an index reader stops at
# them, so the caller writes the table again without them.
BEGIN { FS = "\t"; quoted = "^The offending line was: \"" }

$0 ~ quoted {
    line = $0
    sub(quoted, "", line)
    sub(/"$/, "", line)
    if (length(line) > 16777216) {
        print "a line is longer than 16777216 bytes" > "/dev/stderr"
        failed = 1
        exit 1
    }
    n = split(line, parts, "\t")
    if (fields == 4 && n == 4) {
        print "line \"" line "\" is a run, but its start or end is not a number" > "/dev/stderr"
        failed = 1
        exit 1
    }
    if (fields != 4 && n == 3) {
        print "line \"" line "\" has three fields, but its position is not a number" > "/dev/stderr"
        failed = 1
        exit 1
    }
    passed++
    next
}

/^\[E::get_intv\] Failed to parse/ || /Coordinate <= 0 detected/ { next }

{ print > "/dev/stderr" }

# exit runs END next; failed keeps the status.
END {
    if (failed) exit 1
    if (passed) {
        print "left out " passed " lines that are not data" > "/dev/stderr"
        exit 3
    }
}
