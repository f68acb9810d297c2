# Prints the chromosome names of an order file, one a line, read as
# pilomar --order reads one: each line gives its first tab-separated field,
# a line that starts with @ is a SAM header line and only an @SQ line gives
# a name, its SN: field; blank lines give none, and a carriage return at a
# line's end is not part of the name. A name given twice, or none at all,
# is an error. Reads a .fai index, a list of names or `samtools view -H`.
#
#   LC_ALL=C awk -f order_names.awk [FILE]

BEGIN { FS = "\t" }

{
    sub(/\r$/, "")
    if ($0 == "") next
    if (substr($0, 1, 1) != "@") {
        name = $1
    } else {
        if ($1 != "@SQ") next
        i = 2
        while (i <= NF && substr($i, 1, 3) != "SN:") i++
        if (i > NF) next
        name = substr($i, 4)
    }
    if (name in seen) {
        printf "line %d: chromosome %s is listed twice\n", FNR, name > "/dev/stderr"
        failed = 1
        exit 1
    }
    seen[name] = 1
    names++
    print name
}

END {
    if (failed) exit 1
    if (!names) {
        print "the order names no chromosome" > "/dev/stderr"
        exit 1
    }
}
