// imagefile.h: image files read from disk into memory, with a cap on their size,
// for back ends that read the working folder (imagefile.cpp; the web build
// fetches them its own way and does not link it).
#pragma once

#include "formats.h"

#include <vector>

// Reads the whole file, refusing one over MAXFILEBYTES (before reading, or as
// soon as it grows past that while being read) and anything not a regular file.
loadresult readbytes(const char *path, std::vector<unsigned char> &out, std::string &why);

// Reads an open file from where it stands to its end, expecting about `expected`
// bytes (its size when opened) but trusting only the end it meets; gives up
// once more than `cap` bytes have come, having read one byte past the cap.
loadresult readtoend(int fd, long long expected, long long cap, std::vector<unsigned char> &out,
                     std::string &why);
