// decodes.h: how many pictures the layer has decoded in this process: the calls
// of decodeimage (decode.h) from the rest of the layer, counted on their way
// there. A test program that links the library decodes is linked with the GNU
// linker's --wrap for decodeimage (support.cmake), which sends the calls other
// files make to decodes.cpp's wrapper, and that on to decodeimage itself; the
// product has no counter of its own.
#pragma once

unsigned long decodecount();
