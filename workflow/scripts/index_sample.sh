#!/bin/bash
# Makes one sample's indexed BGZF table: the sample read as pilomar reads it,
# through bgzip into TABLE.partial, indexed with tabix into
# TABLE.partial.tbi. index_batch.py, which runs it, renames the two into
# place when it succeeds, so a table under its own name is always whole.
# Its messages go to standard error, which index_batch.py keeps.
#
#   index_sample.sh KIND PATH TABLE THREADS LEVEL [DEPTH-OPTION...]
#
# KIND is alignment (BAM/CRAM, through samtools depth with the DEPTH-OPTIONs),
# gzip (through gzunpack) or text. A TABLE named *.bed.gz is made of runs
# (chrom, start, end, depth), as pilomar reads it by that name: indexed as
# BED, with its track and browser lines left out (an index reader stops at
# them). The one idea: as few processes as the checks allow (bgzip reads a
# text sample itself), as a cohort has thousands of samples.
set -uo pipefail
kind=$1 path=$2 table=$3 threads=$4 level=$5
shift 5
here=${0%/*}
partial=$table.partial
messages=$table.tabix
runs=
columns=(-s1 -b2 -e2)
fields=3
case $table in *.bed.gz)
    runs=1
    columns=(-p bed)
    fields=4
    ;;
esac
# runs_only: the data lines of runs, headers left out; a line that is no
# run fails, as it would fail the merge. It reads on to the end after that,
# so that the reader before it sees no broken pipe and its message stays last.
runs_only() {
    LC_ALL=C awk -F '\t' -v path="$path" '
        bad || /^(track|browser)([ \t]|$)/ { next }
        NF != 4 && $0 != "" && !/^#/ {
            printf "%s line %d: not a run: %d fields where a run has 4\n", path, NR, NF > "/dev/stderr"
            bad = 1
            next
        }
        { print }
        END { exit bad }'
}

case $kind in
alignment)
    # samtools depth only warns on a file cut at a block boundary and
    # writes what it read; quickcheck sees the missing end.
    if ! samtools quickcheck "$path"; then
        echo "$path is cut or damaged: samtools quickcheck finds no whole BAM/CRAM in it" \
            "(its header or its end-of-file marker is missing)" >&2
        exit 1
    fi
    read_sample() { samtools depth "$@" "$path"; }
    ;;
gzip)
    # gzunpack reads a gzip name as pilomar does: plain text passes, a cut fails.
    read_sample() { gzunpack "$path" /dev/stdout; }
    ;;
*)
    # What pilomar refuses, the index refuses too: gzip data under a plain
    # name, and the data of bzip2, xz or zstd, told by their magic bytes.
    format=
    case $(head -c 10 "$path" | od -An -tx1 | tr -d ' \n') in
    1f8b*)
        echo "$path starts with gzip data, not text: a gzip file needs a name ending in gz" >&2
        exit 1
        ;;
    425a683[1-9]314159265359* | 425a683[1-9]177245385090*) format=bzip2 ;;
    fd377a585a00*) format=xz ;;
    28b52ffd*) format=zstd ;;
    esac
    if [ -n "$format" ]; then
        echo "$path starts with $format data, not text: decompress it first" >&2
        exit 1
    fi
    read_sample() { bgzip -@ "$threads" -l "$level" -c "$path"; }
    ;;
esac

fail() {
    # bgzip and tabix do not say why a write failed; a file system with
    # less than two of bgzip's blocks free is full.
    local folder=${table%/*} free
    free=$(stat -f -c '%a %S' "$folder" 2>/dev/null | awk '{ printf "%.0f", $1 * $2 }')
    if [ -n "$free" ] && [ "$free" -lt 131072 ]; then
        echo "$folder: No space left on device ($free bytes free)" >&2
    fi
    rm -f "$partial" "$partial.tbi" "$messages" "$partial.data"
    exit 1
}
if [ -n "$runs" ] && [ "$kind" = text ]; then
    runs_only <"$path" | bgzip -@ "$threads" -l "$level" -c >"$partial" || fail
elif [ -n "$runs" ]; then
    read_sample "$@" | runs_only | bgzip -@ "$threads" -l "$level" -c >"$partial" || fail
elif [ "$kind" = text ]; then
    read_sample >"$partial" || fail
else
    read_sample "$@" | bgzip -@ "$threads" -l "$level" -c >"$partial" || fail
fi
if ! tabix -f "${columns[@]}" "$partial" 2>"$messages"; then
    head -c 65536 "$messages" >&2
    fail
fi
status=0
if [ -s "$messages" ]; then
    LC_ALL=C awk -v fields=$fields -f "$here/index_check.awk" "$messages" || status=$?
fi
if [ $status -eq 3 ]; then
    # Only the lines pilomar reads as data, which an index reader takes.
    bgzip -dc "$partial" | LC_ALL=C awk -F '\t' -v fields=$fields 'NF == fields' |
        bgzip -@ "$threads" -l "$level" -c >"$partial.data" || fail
    mv "$partial.data" "$partial" && tabix -f "${columns[@]}" "$partial" || fail
elif [ $status -ne 0 ]; then
    fail
fi
rm -f "$messages"
