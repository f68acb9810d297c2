# Sourced by the workflow tests: running the workflow in a scratch folder,
# the generated data sets, and the comparison with a single pilomar run.
#
# The caller sets bin_dir (the folder of pilomar and gzunpack) and scratch
# (an empty folder it removes afterwards), and sources this file.

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
snakefile=$source_dir/workflow/Snakefile
export LC_ALL=C
# Snakemake's caches and temporary files stay in the scratch folder too.
export XDG_CACHE_HOME=$scratch/cache TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"
PATH=$bin_dir:$PATH

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# skip_unless TOOL...: exit 77 (skipped) when a tool is missing.
skip_unless() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
}

# workflow DIR CONFIG [SNAKEMAKE-ARGS...]: runs the workflow in DIR, its
# messages in DIR/snakemake.log; returns snakemake's status. It runs in the
# background so that a signal reaches the test's traps at once.
snakemake_pid=
workflow() {
    local dir=$1 config=$2 status
    shift 2
    mkdir -p "$dir"
    snakemake -s "$snakefile" -d "$dir" --configfile "$config" "$@" \
        </dev/null >"$dir/snakemake.log" 2>&1 &
    snakemake_pid=$!
    wait "$snakemake_pid"
    status=$?
    snakemake_pid=
    return $status
}

. "$(dirname "${BASH_SOURCE[0]}")/stop_pid.sh"

# stop_workflow: for the exit trap; stops a snakemake still running, which
# cancels its own jobs first.
stop_workflow() {
    [ -n "$snakemake_pid" ] || return 0
    stop_pid "$snakemake_pid" 30
    snakemake_pid=
}

# same_table GOT WANT WHAT: the two tables hold the same bytes after
# decompression, and GOT is gzip when so named.
same_table() {
    case $1 in
    *gz) gzip -t "$1" 2>/dev/null || fail "$3: $1 is not gzip" ;;
    esac
    if ! cmp -s <(gzip -dcf <"$1") <(gzip -dcf <"$2"); then
        fail "$3: $1 differs from $2"
        diff <(gzip -dcf <"$1") <(gzip -dcf <"$2") | head -10
        return 1
    fi
}

# config FILE OUTPUT WORK NAME=PATH...: a workflow config with those samples.
config() {
    local file=$1 sample
    {
        echo "output: '$2'"
        echo "work: '$3'"
        echo "samples:"
        shift 3
        for sample in "$@"; do echo "  ${sample%%=*}: '${sample#*=}'"; done
    } >"$file"
}

# only_logs_left WORK WHAT: a finished run keeps its indexed tables, the
# batches' stamps, the list of tables, the chromosome order, the shard lists,
# the file of jobs, the logs and its lock file in its work folder, and no
# part of a table.
only_logs_left() {
    local left
    left=$(cd "$1" && find . -type f ! -path './logs/*' ! -path './tables/*' ! -path './shards/*' \
        ! -path './batches/*' ! -name chromosomes.txt ! -name 'tables-*.txt' ! -name jobs.json ! -name .lock)
    [ -z "$left" ] || fail "$2: left behind in $1: $left"
}

# jobs_run LOG [RULE]: how many jobs of RULE (default: all rules) a run
# started, from snakemake's job stats; 0 when it started none.
jobs_run() {
    awk -v rule="${2:-total}" '/^Job stats:/ { stats = 1 } stats && $1 == rule { n = $2; exit }
        END { print n + 0 }' "$1"
}

# --- the alignment set -------------------------------------------------------------

# Reference names that SAM allows and a shell or a path would not take as they
# are: numbers that awk calls equal, a region-like name, glob and shell
# characters, a slash, a leading dot, a percent sign.
alignment_names=(chr1 01 1 'HLA-A*01:01' 'chr1:5-10' .hidden 'a/b' 'chrUn%41' 'x;touch&pwned|y')

# make_alignment_set DIR: ref.fa and four samples over alignment_names in the
# reference order: s1.txt (plain table, with lines of other shapes), s2.txt.gz
# (gzip table without chromosome "1"), s3.bam and s4.cram (indexed), each
# with its own reads. want.txt is the single merge of the four.
make_alignment_set() {
    local dir=$1 i
    mkdir -p "$dir"
    printf '%s\n' "${alignment_names[@]}" | awk '{
        printf ">%s\n", $0
        srand(NR); len = 300 + NR * 40
        for (i = 0; i < len; i++) printf "%s", substr("ACGT", int(rand() * 4) + 1, 1)
        printf "\n"
    }' >"$dir/ref.fa"
    samtools faidx "$dir/ref.fa"
    for i in 1 2 3 4; do
        awk -F'\t' -v seed="$i" 'BEGIN { print "@HD\tVN:1.6\tSO:coordinate" }
            { print "@SQ\tSN:" $1 "\tLN:" $2; name[NR] = $1; len[NR] = $2 }
            END {
                srand(seed); n = 0
                for (c = 1; c <= NR; c++) {
                    # Sample 2 has no reads on chromosome "1", none has any on ".hidden".
                    if (name[c] == ".hidden" || (seed == 2 && name[c] == "1")) continue
                    for (pos = 1 + int(rand() * 20); pos + 30 <= len[c]; pos += 1 + int(rand() * 25))
                        print "r" ++n "\t0\t" name[c] "\t" pos "\t60\t30M\t*\t0\t0\t" \
                            "ACGTACGTACGTACGTACGTACGTACGTAC\t*"
                }
            }' "$dir/ref.fa.fai" >"$dir/s$i.sam"
    done
    samtools view -b -o "$dir/s1.bam" "$dir/s1.sam"
    samtools view -b -o "$dir/s2.bam" "$dir/s2.sam"
    samtools view -b -o "$dir/s3.bam" "$dir/s3.sam"
    samtools view -C -T "$dir/ref.fa" -o "$dir/s4.cram" "$dir/s4.sam"
    for i in 1 2 3; do samtools index "$dir/s$i.bam"; done
    samtools index "$dir/s4.cram"
    # Lines pilomar passes over, a carriage return, an empty coverage and no
    # line feed at the end; all must come out as one run over the file gives.
    samtools depth "$dir/s1.bam" | awk -F'\t' '
        NR == 1 { print "# depth of s1"; print "chrom\tpos" }
        NR == 5 { print $0 "\textra"; print $1 "\t" $2 "\t"; next }
        NR == 7 { print $1 "\t" $2 "\t" $3 "\r"; next }
        { print }' | head -c -1 >"$dir/s1.txt"
    samtools depth "$dir/s2.bam" | gzip >"$dir/s2.txt.gz"
    pilomar "$dir/want.txt" "$dir/s1.txt" "$dir/s2.txt.gz" <(samtools depth "$dir/s3.bam") \
        <(samtools depth --reference "$dir/ref.fa" "$dir/s4.cram") >/dev/null 2>&1
    rm -f "$dir"/s?.sam
}

# alignment_config FILE OUTPUT WORK SET: the config of make_alignment_set's samples.
alignment_config() {
    config "$1" "$2" "$3" s1="$4/s1.txt" s2="$4/s2.txt.gz" s3="$4/s3.bam" s4="$4/s4.cram"
    echo "reference: '$4/ref.fa'" >>"$1"
}

# --- the table set -----------------------------------------------------------------

# Names no alignment may have, as tables can: empty, blanks, quotes, shell
# syntax, names that climb out of a folder, percent signs.
table_names=(chr1 '' 'x y' "it's" '$(touch pwned)' '../up' '..' '%' '%25' 01 1)

# make_tables DIR NAME...: tables s1.txt (plain), s2.txt.gz (gzip, without
# "x y") and s3.txt.gz (plain text under a gzip name) over the chromosome
# NAMEs in that order, with gaps and a random coverage.
make_tables() {
    local dir=$1
    shift
    mkdir -p "$dir"
    printf '%s\n' "$@" >"$dir/names"
    table_of() { # SEED SKIP: SKIP is a name left out, or a tab for none
        awk -v seed="$1" -v skip="$2" '{
            if ($0 == skip) next
            srand(seed * 100 + NR)
            for (pos = 1 + int(rand() * 5); pos < 40 + NR * 7; pos += 1 + int(rand() * 4))
                printf "%s\t%d\t%d\n", $0, pos, int(rand() * 60)
        }' "$dir/names"
    }
    table_of 1 $'\t' >"$dir/s1.txt"
    table_of 2 'x y' | gzip >"$dir/s2.txt.gz"
    table_of 3 $'\t' >"$dir/s3.txt.gz"
}

# group ORDER IN OUT: IN's lines grouped by chromosome in the order of the
# names in file ORDER, each chromosome's lines in their own order; lines of
# other chromosomes are dropped. What a single merge needs to give each
# chromosome one block.
group() {
    gzip -dcf <"$2" | awk -F'\t' 'NR == FNR { rank[$0] = FNR; n = FNR; next }
        NF == 3 && ($1 in rank) { lines[rank[$1]] = lines[rank[$1]] $0 "\n" }
        END { for (i = 1; i <= n; i++) printf "%s", lines[i] }' "$1" - >"$3"
}

# --- many contigs --------------------------------------------------------------

# make_contigs DIR N: tables s1.txt, s2.txt.gz (without every seventh
# contig) and s3.txt of contigs ctg1..ctgN, a few lines each, and want.txt,
# the single merge of the three.
make_contigs() {
    local dir=$1 seed
    mkdir -p "$dir"
    for seed in 1 2 3; do
        awk -v n="$2" -v seed="$seed" 'BEGIN {
            srand(seed)
            for (c = 1; c <= n; c++) {
                if (seed == 2 && c % 7 == 0) continue
                for (pos = 1 + int(rand() * 5); pos < 30; pos += 1 + int(rand() * 4))
                    printf "ctg%d\t%d\t%d\n", c, pos, int(rand() * 40)
            }
        }' >"$dir/s$seed.txt"
    done
    gzip "$dir/s2.txt"
    pilomar "$dir/want.txt" "$dir/s1.txt" "$dir/s2.txt.gz" "$dir/s3.txt" >/dev/null 2>&1
}

# contigs_config FILE OUTPUT WORK SET: the config of make_contigs's samples.
contigs_config() {
    config "$1" "$2" "$3" s1="$4/s1.txt" s2="$4/s2.txt.gz" s3="$4/s3.txt"
}
