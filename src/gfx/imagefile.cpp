// imagefile.cpp: image files read from disk into memory, with a cap on their
// size (imagefile.h): readpicture (backend.h) for the back ends that read the
// working folder.

// File sizes in 64 bits also where they are 32 by default (mingw-w64): a file
// of several GiB must be measured, and refused, as what it is. Before any header.
#define _FILE_OFFSET_BITS 64

#include "imagefile.h"

#include "backend.h"
#include "words.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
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

std::string grew(long long cap)
{
    return format(_("the file grew larger than any picture this game reads (%s at most) while "
                    "it was read"),
                  amount(cap));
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
    loadresult r = LOAD_FAILED;
    if (fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = _("is a directory");
    else if (!S_ISREG(st.st_mode))
        why = _("not a regular file");
    else if (st.st_size > MAXFILEBYTES)
        why = toolarge(MAXFILEBYTES); // a sparse file of terabytes costs nothing
    else
        r = readtoend(fd, st.st_size, MAXFILEBYTES, out, why);
    close(fd);
    return r;
}

namespace {

// Reads until `want` bytes have come or the file ends: how many came, or -1.
long long readfill(int fd, unsigned char *to, std::size_t want)
{
    std::size_t n = 0;
    while (n < want) {
        // At most 1 GiB a call, which every platform's read takes.
        std::size_t ask = std::min<std::size_t>(want - n, 1u << 30);
        auto got = read(fd, to + n, static_cast<unsigned>(ask));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        n += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(n);
}

} // namespace

loadresult readtoend(int fd, long long expected, long long cap, std::vector<unsigned char> &out,
                     std::string &why)
{
    if (expected > cap) {
        why = toolarge(cap);
        return LOAD_FAILED;
    }
    // The size is only a first guess: the file may be changing, and some files
    // (in /proc, say) give more than their size says. Nearly every file ends
    // where its size said, which one byte more than that shows, in one read.
    const std::size_t most = static_cast<std::size_t>(cap) + 1;
    try {
        const std::size_t first = static_cast<std::size_t>(expected < 0 ? 0 : expected) + 1;
        out.resize(first);
        long long n = readfill(fd, out.data(), first);
        if (n < 0) {
            why = std::strerror(errno);
            return LOAD_FAILED;
        }
        if (static_cast<std::size_t>(n) < first) {
            out.resize(static_cast<std::size_t>(n));
            return LOAD_OK;
        }
        // A longer file: the rest in blocks, so that its memory is no more
        // than what came, until one byte past the cap tells it is too large.
        std::vector<std::unique_ptr<unsigned char[]>> blocks;
        std::size_t total = first, last = 0; // last: bytes in the last block
        const std::size_t BLOCK = 1 << 20;
        while (total < most) {
            std::size_t want = std::min(BLOCK, most - total);
            blocks.emplace_back(new unsigned char[want]);
            long long got = readfill(fd, blocks.back().get(), want);
            if (got < 0) {
                why = std::strerror(errno);
                return LOAD_FAILED;
            }
            total += static_cast<std::size_t>(got);
            last = static_cast<std::size_t>(got);
            if (last < want)
                break;
        }
        if (total >= most) {
            out.clear();
            out.shrink_to_fit();
            why = grew(cap);
            return LOAD_FAILED;
        }
        out.resize(total);
        unsigned char *to = out.data() + first;
        for (std::size_t i = 0; i < blocks.size(); i++) {
            std::size_t len = i + 1 < blocks.size() ? BLOCK : last;
            std::memcpy(to, blocks[i].get(), len);
            to += len;
            blocks[i].reset();
        }
    } catch (const std::bad_alloc &) {
        out.clear();
        out.shrink_to_fit();
        return LOAD_NOMEMORY;
    }
    return LOAD_OK;
}

loadresult readpicture(const char *path, std::vector<unsigned char> &out, std::string &why)
{
    return readbytes(path, out, why);
}
