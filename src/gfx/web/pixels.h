// pixels.h: what the page does around the browser's decoder (pixels.cpp), with
// no platform header, so that the fuzz targets run it natively too.
#pragma once

#include "formats.h"

#include <vector>

// The file in out without what would make the browser turn the picture (its
// EXIF orientation, which the browser follows where the other builds draw the
// picture as stored): a JPEG's APP1 Exif segments before its first scan, a PNG's
// eXIf chunks, walked as readheader walks them. False, with the reason in why,
// when the walk refuses the file (readheader has refused it already).
bool webplain(const unsigned char *data, std::size_t size, std::vector<unsigned char> &out,
              std::string &why);

// The browser's straight RGBA, size bytes, for a picture of w x h pixels, made
// the layer's pixels over black (overblack); or, when opaque, its red, green
// and blue as they are (a BMP, whose fourth byte the other builds do not read
// as opacity, or a picture the browser has laid over black itself). LOAD_FAILED
// with the reason when the browser gave no pixels or fewer than the picture has.
loadresult webpixels(const unsigned char *rgba, std::size_t size, long long w, long long h,
                     bool opaque, image &out, std::string &why);
