// imagefile.h: image files read into 0x00RRGGBB pixels. The core reads the
// bytes; each back end decodes them (backend.h), or, in the browser, fetches
// them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Pictures larger than this are refused from their header, before decoding.
constexpr long long MAXPIXELS = 16000000;

// No picture the layer accepts needs a larger file: 8 bytes a pixel (16-bit
// RGBA, the widest pixel read), plus room for headers, metadata and PNG's
// filter byte on each row (libpng reads at most a million rows). Larger files
// are refused from their size, before they are read.
constexpr long long MAXFILEBYTES = 8 * MAXPIXELS + (16LL << 20);

struct image {
    int w = 0, h = 0;
    std::unique_ptr<std::uint32_t[]> px; // w*h pixels, row by row
};

enum loadresult { LOAD_OK, LOAD_FAILED, LOAD_NOMEMORY };

// Reads the file and decodes it by its content. On LOAD_FAILED, why says what
// went wrong ("No such file or directory", "not a JPEG, PNG or BMP picture", ...).
// The core's reads the file from disk; a back end may give its own (backend.h).
loadresult loadimage(const char *path, image &out, std::string &why);

// Decodes bytes already in memory, by their content: tells JPEG, PNG and BMP
// from their first bytes, refuses anything else, and a BMP whose header is cut
// short or declares too large a picture; the back end decodes the rest.
loadresult decodeimage(const unsigned char *data, std::size_t size, image &out,
                       std::string &why);

// True, with the reason in why, when a picture of w x h pixels is larger than
// MAXPIXELS: for the back ends' header readers.
bool toobig(long long w, long long h, std::string &why);

// A picture of this kind ("JPEG", "PNG", "BMP") that its decoder refused, for
// the reason given: the one wording of every back end's refusals. Returns
// LOAD_FAILED, with "not a readable <kind> picture: <reason>" in why.
loadresult unreadable(const char *kind, const std::string &reason, std::string &why);

// Reads the whole file, refusing one over MAXFILEBYTES (before reading, or as
// soon as it grows past that while being read) and anything not a regular file.
loadresult readbytes(const char *path, std::vector<unsigned char> &out, std::string &why);

// Reads an open file from where it stands to its end, expecting about `expected`
// bytes (its size when opened) but trusting only the end it meets; gives up
// once more than `cap` bytes have come, having read one byte past the cap.
loadresult readtoend(int fd, long long expected, long long cap,
                     std::vector<unsigned char> &out, std::string &why);
