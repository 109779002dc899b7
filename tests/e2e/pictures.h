// pictures.h: what the game must show, for end-to-end tests: JPEGs decoded by
// libjpeg with its defaults (islow DCT, RGB; CMYK and YCCK stored inverted, as
// Adobe's files and print workflows' are), the cell pictures, the screen geometry.
#pragma once

#include "xdriver.h"

#include <string>

namespace pics {

constexpr int AREAW = 520, AREAH = 280;
constexpr int CELLTOP = 100, CELLW = 51, CELLH = 81;
constexpr int cellleft(int k) { return 50 + 60 * k; }

// The JPEG's pixels; throw std::runtime_error, naming `what`, when libjpeg
// cannot decode it.
xd::Image jpegbytes(const std::string& data, const std::string& what);
xd::Image jpeg(const std::string& path);

// The picture of each cell value (0 empty, 1 green, 2 red), from the project's assets.
const xd::Image& cellpicture(int value);

}  // namespace pics
