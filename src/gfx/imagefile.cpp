// imagefile.cpp: image files read into memory, with a cap on their size, and
// handed to the back end's decoder.

// File sizes in 64 bits also where they are 32 by default (mingw-w64): a file
// of several GiB must be measured, and refused, as what it is. Before any header.
#define _FILE_OFFSET_BITS 64

#include "imagefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

std::string toolarge()
{
    return "the file is larger than any picture this game reads (" +
           std::to_string(MAXFILEBYTES >> 20) + " MiB at most)";
}

} // namespace

loadresult readbytes(const char *path, std::vector<unsigned char> &out, std::string &why)
{
    // Non-blocking, so that a FIFO cannot stall us; a regular file reads the same.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_BINARY);
    if (fd < 0) {
        why = std::strerror(errno);
        return LOAD_FAILED;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = fstat(fd, &st) != 0       ? std::strerror(errno)
              : S_ISDIR(st.st_mode) ? "is a directory"
                                    : "not a regular file";
        close(fd);
        return LOAD_FAILED;
    }
    if (st.st_size > MAXFILEBYTES) {
        why = toolarge();
        close(fd);
        return LOAD_FAILED;
    }
    // Read to the end rather than trusting the size: the file may be changing.
    // One byte more than the cap tells a file that grew past it.
    try {
        out.resize(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t n = 0;
        for (;;) {
            if (n == out.size()) {
                if (n > static_cast<std::size_t>(MAXFILEBYTES)) {
                    why = toolarge();
                    close(fd);
                    return LOAD_FAILED;
                }
                out.resize(std::min(out.size() * 2, static_cast<std::size_t>(MAXFILEBYTES) + 1));
            }
            ssize_t r = read(fd, out.data() + n, static_cast<unsigned>(out.size() - n));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                why = std::strerror(errno);
                close(fd);
                return LOAD_FAILED;
            }
            if (r == 0)
                break;
            n += static_cast<std::size_t>(r);
        }
        out.resize(n);
    } catch (const std::bad_alloc &) {
        close(fd);
        return LOAD_NOMEMORY;
    }
    close(fd);
    return LOAD_OK;
}

loadresult loadimage(const char *path, image &out, std::string &why)
{
    std::vector<unsigned char> bytes;
    loadresult r = readbytes(path, bytes, why);
    return r == LOAD_OK ? decodeimage(bytes.data(), bytes.size(), out, why) : r;
}
