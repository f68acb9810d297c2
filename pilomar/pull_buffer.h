// pullBuffer: a read-only stream buffer with no buffer of its own.
//
// A lineReader reads whole blocks through istream::read, so each block can
// go straight from the source into the reader's buffer; only a lone look
// at the next byte (underflow) takes one byte of its own.
#ifndef PILOMAR_PULL_BUFFER_H
#define PILOMAR_PULL_BUFFER_H

#include <streambuf>

class pullBuffer : public std::streambuf {
public:
    // The source broke off in an error: a short read was no end of data.
    virtual bool failed() const = 0;

protected:
    // Up to n bytes into to; fewer only at the end or on a failure.
    virtual std::streamsize pull(char* to, std::streamsize n) = 0;

    std::streamsize xsgetn(char* s, std::streamsize n) override {
        std::streamsize got = 0;
        if (n > 0 && gptr() < egptr()) {  // the byte underflow looked at
            *s = *gptr();
            gbump(1);
            got = 1;
        }
        return got + (got < n ? pull(s + got, n - got) : 0);
    }

    int_type underflow() override {
        if (pull(&one, 1) != 1) return traits_type::eof();
        setg(&one, &one, &one + 1);
        return traits_type::to_int_type(one);
    }

private:
    char one = 0;
};

#endif
