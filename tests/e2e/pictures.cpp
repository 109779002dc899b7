// pictures.cpp: the cell pictures as the tests themselves decode them.
#include "pictures.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <stdexcept>
#include <vector>

namespace pics {
namespace {

struct JpegErr {
  // Must stay the first member: libjpeg hands back only the jpeg_error_mgr pointer, which jpegfail
  // casts to the whole JpegErr to reach back.
  jpeg_error_mgr mgr;
  std::jmp_buf back;
};
void jpegfail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->back, 1); }

}  // namespace

xd::Image jpegbytes(const std::string& data, const std::string& what) {
  xd::Image img;
  jpeg_decompress_struct c;
  JpegErr e;
  c.err = jpeg_std_error(&e.mgr);
  // Set after jpeg_std_error, which fills in every handler; its default error_exit would end the
  // whole test program.
  e.mgr.error_exit = jpegfail;
  if (setjmp(e.back)) {
    jpeg_destroy_decompress(&c);
    throw std::runtime_error("libjpeg cannot decode " + what);
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&c, TRUE);
  // libjpeg turns YCCK into CMYK but neither into RGB, so four-channel files are converted by hand
  // below.
  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  c.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&c);
  const int n = cmyk ? 4 : 3;
  img.w = static_cast<int>(c.output_width);
  img.h = static_cast<int>(c.output_height);
  img.px.resize(static_cast<size_t>(img.w) * img.h);
  std::vector<unsigned char> row(static_cast<size_t>(img.w) * n);
  while (c.output_scanline < c.output_height) {
    // Taken before the read, which advances output_scanline.
    int y = static_cast<int>(c.output_scanline);
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&c, &r, 1);
    for (int x = 0; x < img.w; x++) {
      const unsigned char* p = &row[static_cast<size_t>(n) * x];
      uint32_t v = 0;
      // Inverted samples count 255 as no ink, so each colour is scaled by K, rounded: 200 with K
      // 128 gives (25600 + 127) / 255 = 100. Packs to 0xRRGGBB.
      for (int i = 0; i < 3; i++) v = v << 8 | (cmyk ? (p[i] * p[3] + 127) / 255 : p[i]);
      img.px[static_cast<size_t>(y) * img.w + x] = v;
    }
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return img;
}

xd::Image jpeg(const std::string& path) { return jpegbytes(xd::readfile(path), path); }

// Decodes all three at the first call; value indexes unchecked, so it must be 0 to 2.
const xd::Image& cellpicture(int value) {
  static const xd::Image im[3] = {jpeg(ASSETS_DIR "/czarny.jpg"), jpeg(ASSETS_DIR "/ziel.jpg"),
                                  jpeg(ASSETS_DIR "/czer.jpg")};
  return im[value];
}

}  // namespace pics
