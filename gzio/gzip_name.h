// Which file names are gzip: both tools go by the name alone, its last two
// characters being "gz" (a.txt.gz, a.tgz, even agz), never by the bytes.
#ifndef GZIO_GZIP_NAME_H
#define GZIO_GZIP_NAME_H

#include <string_view>

// A name of fewer than two characters is plain.
inline bool isGzipName(std::string_view name) {
    return name.size() >= 2 && name.substr(name.size() - 2) == "gz";
}

#endif
