// formats.h: the picture formats as the core knows them: the limits of what is
// read, the one walk of a JPEG's segments and of a PNG's chunks, a header read
// and checked before any decoder, the wording of a refusal, and how decoded
// pixels are made the layer's 0x00RRGGBB. Bytes in memory only, and no back end:
// no file is read here (imagefile.h reads them from disk) and nothing is decoded
// (decodeimage, decode.h), so that every build, and every fuzz target, links it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Pictures larger than this are refused from their header, before decoding.
constexpr long long MAXPIXELS = 16000000;

// JPEGs of more scans than this are refused from their markers: each scan of a
// progressive picture is a pass over all of it, and a file of a few kilobytes
// can hold thousands of empty ones. (Encoders write about ten.)
constexpr int MAXSCANS = 100;

// No picture the layer accepts needs a larger file: 8 bytes a pixel (16-bit
// RGBA, the widest pixel read), plus room for headers, metadata and PNG's
// filter byte on each row (a picture may be MAXPIXELS rows tall: 16 MB of
// them, as libpng is let read). Larger files are refused from their size, before
// they are read.
constexpr long long MAXFILEBYTES = 8 * MAXPIXELS + (16LL << 20);

struct image {
    int w = 0, h = 0;
    std::unique_ptr<std::uint32_t[]> px; // w*h pixels, row by row
};

enum loadresult { LOAD_OK, LOAD_FAILED, LOAD_NOMEMORY };

// ---- Walking a file's parts

// What a walk's step says: go on to the next part; stop, the walk having found
// what it looked for; or refuse the file, the step having said why.
enum walkstep { WALKON, WALKSTOP, WALKREFUSE };

// A JPEG's marker, with its segment where one follows it.
struct jpegsegment {
    unsigned marker;           // the byte after 0xff: 0xd9 end of image, 0xda a scan...
    std::size_t at, end;       // its 0xff, and one past its segment (a scan's data not in it)
    const unsigned char *body; // what follows the segment's length: len bytes (none for
    std::size_t len;           // the markers that have no segment)
};

// Walks a JPEG's markers from after its start-of-image marker, the way libjpeg
// reads them: bytes that are not a marker where one is due are skipped up to the
// next 0xff (libjpeg warns and goes on), fill bytes too; a segment's length
// covers the segment; a scan's data runs up to the next marker that is not a
// restart. Calls each for every marker, the end-of-image marker last. True once
// that marker is reached or a step stops the walk; false, with the reason in why,
// when a step refuses the file or the file breaks the format: a segment whose
// length is under 2 or claims more bytes than the file holds, or data that ends
// before the end-of-image marker. Every part given to each lies within the file.
bool jpegsegments(const unsigned char *d, std::size_t n,
                  const std::function<walkstep(const jpegsegment &)> &each, std::string &why);

// A PNG's chunk.
struct pngchunk {
    const unsigned char *type; // its 4 letters
    std::size_t at, end;       // its length's first byte, and one past its checksum
    const unsigned char *data; // its data: len bytes
    std::size_t len;
};

// Walks a PNG's chunks from after its signature up to its end chunk (IEND, the
// last given to each) or the end of the file, whichever comes first. True once
// there or a step stops the walk; false, with the reason in why, when a step
// refuses the file or a chunk claims more than the file holds: every chunk
// given to each lies within the file with its length, type, data and 4-byte
// checksum (the file may end after any whole chunk; libpng says what is missing).
bool pngchunks(const unsigned char *d, std::size_t n,
               const std::function<walkstep(const pngchunk &)> &each, std::string &why);

// ---- Headers and refusals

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

// A number of bytes in words: "2396 bytes", "64 MiB" (from 1 MiB on, in whole
// MiB); and the reason a file larger than cap bytes is refused.
std::string amount(long long bytes);
std::string toolarge(long long cap);

// The reason a picture whose header declares w x h pixels, a side of none, is
// refused.
std::string nopixels(long long w, long long h);

// True, with the reason in why, when a picture of w x h pixels is larger than
// MAXPIXELS: for the back ends' decoders, whatever their header said.
bool toobig(long long w, long long h, std::string &why);

// A picture of this kind ("JPEG", "PNG", "BMP") that its decoder refused, for
// the reason given: the one wording of every back end's refusals. Returns
// LOAD_FAILED, with "not a readable <kind> picture: <reason>" in why.
loadresult unreadable(const char *kind, const std::string &reason, std::string &why);

// ---- Pixels

// The order of the bytes of a 4-byte pixel in memory, opacity last.
enum byteorder { RGBA, BGRA };

// Makes n pixels of straight (not premultiplied) colour and opacity, 4 bytes
// each in the given order at from, the layer's 0x00RRGGBB at to, laid over
// black: each of red, green and blue times the opacity over 255, rounded down
// (as ImageMagick lays a picture on black). The one rule of transparency on
// every build. from may be to itself: each pixel is read before it is written.
void overblack(const unsigned char *from, std::uint32_t *to, std::size_t n, byteorder order);
