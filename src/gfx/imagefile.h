// imagefile.h: reading a JPEG, PNG or BMP file into 0x00RRGGBB pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Pictures larger than this are refused from their header, before decoding.
constexpr long long MAXPIXELS = 16000000;

struct image {
    int w = 0, h = 0;
    std::unique_ptr<std::uint32_t[]> px; // w*h pixels, row by row
};

enum loadresult { LOAD_OK, LOAD_FAILED, LOAD_NOMEMORY };

// Reads the whole file and decodes it by its content. On LOAD_FAILED, why says
// what went wrong ("no such file", "not a JPEG, PNG or BMP picture", ...).
loadresult loadimage(const char *path, image &out, std::string &why);

// The same for bytes already in memory.
loadresult decodeimage(const unsigned char *data, std::size_t size, image &out,
                       std::string &why);
