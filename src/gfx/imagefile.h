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

// JPEGs of more scans than this are refused from their markers: each scan of a
// progressive picture is a pass over all of it, and a file of a few kilobytes
// can hold thousands of empty ones. (Encoders write about ten.)
constexpr int MAXSCANS = 100;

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

// What a picture's header says.
struct pictureinfo {
    const char *kind = ""; // "JPEG", "PNG" or "BMP"
    long long w = 0, h = 0;
};

// Reads what a picture file's header says, and checks the file around it, from
// the bytes alone, before any decoder sees them: the kind told by the first
// bytes (anything but JPEG, PNG and BMP refused); the size, at least 1x1 and at
// most MAXPIXELS; and that no part of the file claims more bytes than it holds
// (a JPEG's segments, a PNG's chunks up to IEND, an uncompressed BMP's rows), so
// that no decoder sizes a buffer from a length the file does not back. A JPEG
// must also reach its end marker, with at most MAXSCANS scans and no Huffman
// table of more than 256 codes. True with info filled in; false with the reason
// in why. Reads the whole file once, without allocating.
bool readheader(const unsigned char *data, std::size_t size, pictureinfo &info, std::string &why);

// Decodes bytes already in memory, by their content: readheader first, then
// the back end's decoder for that kind. On LOAD_OK, out is exactly the size
// the header declared (anything else is refused), every pixel 0x00RRGGBB; on
// any other result out is empty and, on LOAD_FAILED, why says why.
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
