# Prints the file of each chromosome listed in the input, one name a line,
# as PREFIX, then the name encoded by shard_name.awk, then SUFFIX; for the
# join, so that the part names never need a command line of their own.
#
#   PREFIX=DIR/ SUFFIX=.txt LC_ALL=C awk -f shard_name.awk -f part_names.awk ORDER

BEGIN {
    shard_name_init()
    prefix = ENVIRON["PREFIX"]
    suffix = ENVIRON["SUFFIX"]
}

{ print prefix shard_name($0) suffix }
