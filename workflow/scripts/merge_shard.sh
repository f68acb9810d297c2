#!/bin/bash
# Merges one shard: the chromosomes named in NAMES (one a line, in order)
# from every sample's indexed table, into OUT.
#
#   merge_shard.sh OUT NAMES WALK THREADS [--summary HEADER] [PILOMAR-OPTION...] -- TABLES
#
# TABLES lists the samples' tables, one a line, in column order. --summary
# merges with pilomar --summary; HEADER is the summary's header line, which
# join_parts.py keeps once. WALK is the plan's word on how to read them:
# "whole" when NAMES is the whole order and every table holds its
# chromosomes in that order and no other: then one pilomar --order NAMES
# walks the tables from start to end on THREADS threads (-@), with none of
# the cost of a region, which for thousands of small tables is most of the
# work. Otherwise ("regions"):
#
# Consecutive chromosomes go to one pilomar run, one -r each, which reads
# them through the indexes. A name pilomar cannot take as a region (empty,
# or holding a colon, which would read as a range) gets a run of its own over
# its lines as tabix gives them, so it still comes out whole from position 0.
# The runs' outputs are joined in order by join_parts.py. A gzip piece is
# BGZF, compressed on one thread beside the merge (-@ 1).
set -euo pipefail
here=$(dirname "$0")
out=$1
names=$2
walk=$(<"$3")
threads=$4
shift 4
options=()
summary=()
if [ "$1" = --summary ]; then
    summary=(--summary "$2")
    options+=(--summary)
    shift 2
fi
while [ "$1" != -- ]; do
    options+=("$1")
    shift
done
shift
mapfile -t tables <"$1"

# A piece is gzip when the shard is: pilomar goes by the name's end.
gz=
case $out in *gz) gz=.gz ;; esac
if [ "$walk" = whole ]; then
    if [ -n "$gz" ] || [ "$threads" -gt 1 ]; then options+=(-@ "$threads"); fi
    exec pilomar "${options[@]}" --order "$names" "$out" "${tables[@]}"
fi
[ -z "$gz" ] || options+=(-@ 1)
pieces=()
regions=()
run_regions() {
    [ ${#regions[@]} -gt 0 ] || return 0
    local piece=$out.piece${#pieces[@]}$gz args=() r
    for r in "${regions[@]}"; do args+=(-r "$r"); done
    pilomar "${options[@]}" "${args[@]}" "$piece" "${tables[@]}"
    pieces+=("$piece")
    regions=()
}
# lines_of TABLE NAME: the lines of one chromosome, by name.
lines_of() {
    if [ -n "$2" ]; then
        tabix "$1" "{$2}"
    else
        bgzip -dc "$1" | LC_ALL=C awk -F'\t' '$1 == ""'
    fi
}
run_alone() {
    local piece=$out.piece${#pieces[@]}$gz inputs=() readers=() fifo t i=0 status=0
    # Named pipes, not process substitution: their status is seen.
    for t in "${tables[@]}"; do
        # The pipe of a file of runs gets a runs name, which pilomar goes by.
        fifo=$out.fifo$i
        case $t in
        *.bed | *.bedgraph | *.bg | *.bed.gz | *.bedgraph.gz | *.bg.gz | *.bed.bgz | *.bedgraph.bgz | *.bg.bgz)
            fifo=$fifo.bed
            ;;
        esac
        rm -f "$fifo"
        mkfifo "$fifo"
        lines_of "$t" "$1" >"$fifo" &
        readers+=($!)
        inputs+=("$fifo")
        i=$((i + 1))
    done
    pilomar "${options[@]}" "$piece" "${inputs[@]}" || status=$?
    for t in "${readers[@]}"; do wait "$t" || status=$?; done
    rm -f "$out".fifo*
    [ "$status" -eq 0 ] || exit "$status"
    pieces+=("$piece")
}

while IFS= read -r name || [ -n "$name" ]; do
    case $name in
    "" | *:*)
        run_regions
        run_alone "$name"
        ;;
    *) regions+=("$name") ;;
    esac
done <"$names"
run_regions
case ${#pieces[@]} in
0) : >"$out" ;;
1) mv "${pieces[0]}" "$out" ;;
*)
    "${PYTHON:-python3}" "$here/join_parts.py" "${summary[@]}" "$out" "${pieces[@]}"
    rm -f "${pieces[@]}"
    ;;
esac
