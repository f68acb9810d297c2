# shard_name(NAME): the file name of chromosome NAME's shards and logs, as
# the Snakefile's shard_name() makes it. Bytes other than letters, digits and
# _ . + - become %XX, so does a leading dot, and the empty name is "%": common
# names stay as they are, and no name can leave its folder or hide.
# Call shard_name_init() in BEGIN, with LC_ALL=C so that a byte is a character.

function shard_name_init(    i, c) {
    for (i = 0; i < 256; i++) {
        c = sprintf("%c", i)
        shard_code[c] = c ~ /[A-Za-z0-9_.+-]/ ? c : sprintf("%%%02X", i)
    }
}

function shard_name(name,    out, i, n) {
    if (name == "") return "%"
    n = length(name)
    out = ""
    for (i = 1; i <= n; i++) out = out shard_code[substr(name, i, 1)]
    if (substr(out, 1, 1) == ".") out = "%2E" substr(out, 2)
    return out
}
