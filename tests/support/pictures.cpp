// pictures.cpp: pictures for every test, made and decoded with libjpeg, libpng
// and zlib, or by ImageMagick and Pillow.
#include "pictures.h"

#include "decode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio> // before jpeglib.h, which needs FILE
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <jpeglib.h>
#include <png.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

// Builds JPEG, PNG and BMP data in memory, rewrites the sides their headers declare, decodes
// pictures by independent means, and judges whether a drawn picture could have come from a given
// one. Pixels travel between these parts as Image, one 0xRRGGBB value each, row by row from the
// top; makecmykjpeg alone packs four inks into a value. Failures are thrown through fail(), and
// savepng turns them into false. External tools hand their pictures over as PPM on standard
// output, through run() and readppm().
extern char **environ;

namespace pics {
namespace {

// savepng catches std::runtime_error, so another exception type here would escape it.
[[noreturn]] void fail(const std::string &why) { throw std::runtime_error(why); }

// Plain char may be signed: without the cast a 0xff byte could read as -1, fail the comparisons
// with 0xff and spoil the shifts.
unsigned char byte(const std::string &s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Lowest byte first, as BMP stores numbers: 0x0136 in 2 bytes becomes 36 01. It overwrites in
// place, so the string must already reach at + n.
void putle(std::string &s, size_t at, uint32_t v, int n)
{
    for (int i = 0; i < n; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}
// Highest byte first, as JPEG and PNG store numbers: 0x0136 in 2 bytes becomes 01 36. The string
// must already reach at + n.
void putbe(std::string &s, size_t at, uint32_t v, int n)
{
    for (int i = 0; i < n; i++)
        s[at + i] = static_cast<char>(v >> (8 * (n - 1 - i)));
}

// libjpeg's errors end in a jump back to the call that started the work: its
// default would end the whole program.
struct JpegErr {
    // Has to stay the first member: jpegfail gets a pointer to mgr and casts it to the whole
    // JpegErr.
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};
// libjpeg requires that error_exit does not return, and the jump meets that. The setjmp on back
// must have run before a libjpeg call that can fail.
void jpegfail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr *>(c->err)->back, 1); }

// A JPEG of w x h pixels of n components given as `in`, stored as `stored`;
// fill(y, row) gives each row. No C++ object is made after the setjmp, so the
// jump skips no destructor.
std::string jpegwrite(int w, int h, int n, J_COLOR_SPACE in, J_COLOR_SPACE stored, bool adobe,
                      int quality, bool fullchroma,
                      const std::function<void(int, unsigned char *)> &fill)
{
    jpeg_compress_struct c;
    JpegErr e;
    // Starting from null makes jpeg_mem_dest allocate and grow the buffer itself with malloc;
    // releasing it is left to the caller.
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    std::vector<unsigned char> row(static_cast<size_t>(w) * n);
    c.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = jpegfail;
    if (setjmp(e.back)) {
        jpeg_destroy_compress(&c);
        std::free(buf);
        fail("libjpeg cannot write a JPEG of " + std::to_string(w) + "x" + std::to_string(h));
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = n;
    c.in_color_space = in;
    // The defaults depend on in_color_space, so that is set first. They also choose a stored
    // colour space and sampling, and jpeg_set_colorspace sets the Adobe flag, so the wanted values
    // must follow in this order or they would be overwritten.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    c.write_Adobe_marker = adobe;
    jpeg_set_quality(&c, quality, TRUE);
    // For YCbCr libjpeg by default samples brightness 2x2 against colour 1x1, which halves the
    // colour resolution. Equal factors of 1 keep every component at full size.
    if (fullchroma)
        for (int i = 0; i < c.num_components; i++)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, so fill sees the rows in order from 0, and one
    // row buffer is enough.
    while (c.next_scanline < c.image_height) {
        fill(static_cast<int>(c.next_scanline), row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char *>(buf), size);
    std::free(buf);
    return out;
}

std::string pngwrite(const Image &im, bool alpha, const std::vector<unsigned char> &a)
{
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    p.width = static_cast<png_uint_32>(im.w);
    p.height = static_cast<png_uint_32>(im.h);
    p.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<unsigned char> px;
    for (size_t i = 0; i < im.px.size(); i++) {
        const uint32_t v = im.px[i];
        px.insert(px.end(), {static_cast<unsigned char>(v >> 16),
                             static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
        // Pixels beyond the end of a are opaque: a list of one value changes the first pixel
        // alone.
        if (alpha)
            px.push_back(i < a.size() ? a[i] : 255);
    }
    png_alloc_size_t size = 0;
    // Without a buffer this call just works out the size needed. The second call writes the data
    // and sets size to what it used, hence the resize afterwards.
    png_image_write_to_memory(&p, nullptr, &size, 0, px.data(), 0, nullptr);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&p, out.data(), &size, 0, px.data(), 0, nullptr))
        fail(std::string("libpng cannot write a PNG: ") + p.message);
    out.resize(size);
    return out;
}

// A binary PPM (P6, 8-bit) as a picture; false when it is not one.
bool readppm(const std::string &b, Image &im)
{
    size_t at = 0;
    // Skips white space, then reads at most 9 digits, which fit even a 32-bit long. It leaves at
    // on the byte after the digits, and is false when there is no digit, so a header with a #
    // comment is refused.
    auto number = [&](long &v) {
        while (at < b.size() && std::isspace(byte(b, at)))
            at++;
        const size_t from = at;
        for (v = 0; at < b.size() && std::isdigit(byte(b, at)) && at - from < 9; at++)
            v = v * 10 + (b[at] - '0');
        return at > from;
    };
    long w, h, max;
    if (b.size() < 2 || b[0] != 'P' || b[1] != '6')
        return false;
    at = 2;
    // ++at steps over the single white-space byte that ends the header, and runs only once the
    // three numbers are good. Its bound keeps the subtraction after it from wrapping. The rest
    // must be exactly 3 bytes a pixel: a 2x1 picture needs 6.
    if (!number(w) || !number(h) || !number(max) || max != 255 || ++at > b.size() ||
        b.size() - at != 3 * static_cast<size_t>(w) * h)
        return false;
    im.w = static_cast<int>(w), im.h = static_cast<int>(h);
    im.px.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < im.px.size(); i++, at += 3)
        im.px[i] = uint32_t(byte(b, at)) << 16 | uint32_t(byte(b, at + 1)) << 8 | byte(b, at + 2);
    return true;
}

// The command's whole standard output is taken as the picture, so it must print nothing else
// there.
Image reference(const std::vector<std::string> &argv)
{
    Image im;
    if (!readppm(run(argv), im))
        fail(argv[0] + " did not give an 8-bit PPM");
    return im;
}

} // namespace

uint32_t Image::at(int x, int y) const
{
    // Checked by side, not by index: in a picture 10 wide, (10, 0) would otherwise quietly read
    // pixel (0, 1).
    if (x < 0 || y < 0 || x >= w || y >= h)
        throw std::out_of_range("Image::at(" + std::to_string(x) + "," + std::to_string(y) +
                                ") outside " + std::to_string(w) + "x" + std::to_string(h));
    return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
}

bool Image::savepng(const std::string &path) const
{
    if (w <= 0 || h <= 0)
        return false;
    try {
        writefile(path, makepng(*this));
        return true;
    } catch (const std::runtime_error &) {
        return false;
    }
}

// ---- files

std::string readfile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        fail("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writefile(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
    // Data may still sit in the stream's buffer after <<, so a failed write, such as on a full
    // disk, may not show until the flush.
    if (!f.flush())
        fail("cannot write " + path);
}

// ---- pictures made by the tests

std::string makejpeg(const Image &im, int quality, bool fullchroma)
{
    // The rows go in as RGB and libjpeg stores them as YCbCr, so the pixels come back close to im
    // but not necessarily equal, even at quality 100.
    return jpegwrite(im.w, im.h, 3, JCS_RGB, JCS_YCbCr, false, quality, fullchroma,
                     [&](int y, unsigned char *row) {
                         for (int x = 0; x < im.w; x++) {
                             const uint32_t v = im.at(x, y);
                             row[3 * x] = static_cast<unsigned char>(v >> 16);
                             row[3 * x + 1] = static_cast<unsigned char>(v >> 8);
                             row[3 * x + 2] = static_cast<unsigned char>(v);
                         }
                     });
}

// Each value of inks holds four bytes, the first ink in the top one: shifts of 24, 16, 8 and 0.
// The bytes are stored uninverted, and jpegbytes reads 255 as no ink, so 0xffffffff stands for
// white there.
std::string makecmykjpeg(const Image &inks, int quality, bool ycck, bool adobe)
{
    return jpegwrite(inks.w, inks.h, 4, JCS_CMYK, ycck ? JCS_YCCK : JCS_CMYK, adobe, quality, false,
                     [&](int y, unsigned char *row) {
                         for (int x = 0; x < inks.w; x++)
                             for (int i = 0; i < 4; i++)
                                 row[4 * x + i] =
                                     static_cast<unsigned char>(inks.at(x, y) >> (24 - 8 * i));
                     });
}

std::string makepng(const Image &im) { return pngwrite(im, false, {}); }
std::string makepng(const Image &im, const std::vector<unsigned char> &alpha)
{
    return pngwrite(im, true, alpha);
}

std::string makebmp(const Image &im)
{
    // BMP rows are padded to a multiple of 4 bytes: 51 pixels take 153 bytes and the row 156. The
    // padding stays zero from the string's creation.
    const uint32_t rowbytes = (static_cast<uint32_t>(im.w) * 3 + 3) & ~3u;
    const uint32_t size = rowbytes * static_cast<uint32_t>(im.h);
    std::string b(54 + size, '\0');
    b[0] = 'B', b[1] = 'M';
    putle(b, 2, 54 + size, 4);
    putle(b, 10, 54, 4); // where the pixels start
    putle(b, 14, 40, 4); // the info header's size
    putle(b, 18, static_cast<uint32_t>(im.w), 4);
    putle(b, 22, static_cast<uint32_t>(im.h), 4);
    putle(b, 26, 1, 2);  // planes
    putle(b, 28, 24, 2); // bits a pixel
    putle(b, 34, size, 4);
    putle(b, 38, 2835, 4); // 72 dpi, across and down
    putle(b, 42, 2835, 4);
    // A positive height means the bottom row comes first, so y = 0 lands in the last row. Writing
    // three bytes of 0xRRGGBB lowest first gives the blue, green, red order BMP wants.
    for (int y = 0; y < im.h; y++)
        for (int x = 0; x < im.w; x++)
            putle(b, 54 + (im.h - 1 - y) * rowbytes + 3 * x, im.at(x, y), 3);
    return b;
}

// Changes the declared sides and nothing else: the coded data still belongs to the old size.
std::string jpegdeclaring(std::string j, uint16_t w, uint16_t h)
{
    // Starts after the two-byte start marker and goes from segment to segment. A segment's length
    // counts its own two bytes but not the marker, hence the 2 added: a segment at 2 with length
    // 16 leads to 20. The bound of i + 9 keeps the width's bytes inside the string.
    for (size_t i = 2; i + 9 < j.size() && byte(j, i) == 0xff;
         i += 2 + (size_t(byte(j, i + 2)) << 8 | byte(j, i + 3))) {
        const unsigned char m = byte(j, i + 1);
        if (m >= 0xc0 && m <= 0xc2) { // SOFn: length(2) precision(1) height(2) width(2)
            putbe(j, i + 5, h, 2);
            putbe(j, i + 7, w, 2);
            return j;
        }
    }
    fail("jpegdeclaring: no frame header in the JPEG");
}

std::string pngdeclaring(std::string png, uint32_t w, uint32_t h)
{
    // signature(8) length(4) "IHDR"(4) width(4) height(4) and 5 more bytes, then the CRC
    if (png.size() < 33 || png.compare(12, 4, "IHDR") != 0)
        fail("pngdeclaring: no IHDR where a PNG has it");
    putbe(png, 16, w, 4);
    putbe(png, 20, h, 4);
    // The chunk's CRC covers its type and its 13 data bytes, 17 in all from offset 12, but not its
    // length. Left stale, it could get the file refused for the checksum before the sides matter.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.data() + 12), 17);
    putbe(png, 29, static_cast<uint32_t>(crc), 4);
    return png;
}

// Expects the 40-byte info header that makebmp writes, with 32-bit sides. Negative values are kept
// in two's complement: -1 becomes ff ff ff ff, and a negative height means rows stored from the
// top.
std::string bmpdeclaring(std::string bmp, int32_t w, int32_t h)
{
    if (bmp.size() < 26 || bmp.compare(0, 2, "BM") != 0)
        fail("bmpdeclaring: not a BMP");
    putle(bmp, 18, static_cast<uint32_t>(w), 4);
    putle(bmp, 22, static_cast<uint32_t>(h), 4);
    return bmp;
}

std::string os2bmpdeclaring(uint16_t w, uint16_t h)
{
    // 14 bytes of file header, 12 of info header and 64 zero bytes of pixels, whatever sides are
    // declared.
    std::string b(26 + 64, '\0');
    b[0] = 'B', b[1] = 'M';
    putle(b, 2, static_cast<uint32_t>(b.size()), 4);
    putle(b, 10, 26, 4);
    // The info header's size is what tells this form from the usual one of 40 bytes; kindof looks
    // at the same byte.
    putle(b, 14, 12, 4);
    putle(b, 18, w, 2);
    putle(b, 20, h, 2);
    putle(b, 22, 1, 2);  // planes
    putle(b, 24, 24, 2); // bits a pixel
    return b;
}

// Reads headers without decoding, giving text such as "PNG 8-bit type 2" or "JPEG 3 components",
// and "" for data it does not recognise. Each branch checks the size before it reads at fixed
// offsets.
std::string kindof(const std::string &b)
{
    auto be16 = [&](size_t at) { return byte(b, at) << 8 | byte(b, at + 1); };
    std::string s;
    if (b.size() > 33 && byte(b, 0) == 0x89 && b[1] == 'P') {
        s = "PNG " + std::to_string(byte(b, 24)) + "-bit type " + std::to_string(byte(b, 25));
        if (b[28])
            s += " interlaced";
        if (b.find("tRNS") != std::string::npos)
            s += " tRNS";
    } else if (b.size() > 30 && b[0] == 'B' && b[1] == 'M') {
        const bool os2 = byte(b, 14) == 12; // the OS/2 header: 16-bit sides
        const size_t bits = os2 ? 24 : 28;
        s = std::string("BMP ") + (os2 ? "OS/2 " : "") +
            std::to_string(byte(b, bits) | byte(b, bits + 1) << 8) + "-bit";
        // The low byte of the compression field, where 0 means unpacked pixels. The OS/2 header
        // has no such field.
        if (!os2 && byte(b, 30) != 0)
            s += " packing " + std::to_string(byte(b, 30));
    } else if (b.size() > 4 && byte(b, 0) == 0xff && byte(b, 1) == 0xd8) {
        s = "JPEG";
        // The same walk as in jpegdeclaring, ended by the frame header, so an Adobe segment counts
        // only when it comes before that.
        for (size_t i = 2; i + 16 < b.size() && byte(b, i) == 0xff; i += 2 + be16(i + 2)) {
            const int m = byte(b, i + 1);
            // The transform byte follows marker (2), length (2), "Adobe" (5), version (2) and two
            // flag fields (2 each), which puts it at i + 15.
            if (m == 0xee && b.compare(i + 4, 5, "Adobe") == 0)
                s += " Adobe transform " + std::to_string(byte(b, i + 15));
            if (m >= 0xc0 && m <= 0xc2) {
                s += std::string(m == 0xc2 ? " progressive" : "") + " " +
                     std::to_string(byte(b, i + 9)) + " components";
                break;
            }
        }
    }
    return s;
}

// ---- reference decoders

Image jpegbytes(const std::string &data, const std::string &what)
{
    Image img;
    jpeg_decompress_struct c;
    JpegErr e;
    std::vector<unsigned char> row;
    c.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = jpegfail;
    if (setjmp(e.back)) {
        jpeg_destroy_decompress(&c);
        fail("libjpeg cannot decode " + what);
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char *>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&c, TRUE);
    // libjpeg does not turn CMYK into RGB itself, so four-ink files are asked for as CMYK and
    // folded to RGB below. The choice has to fall between reading the header, which sets the
    // defaults, and starting the decompression.
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&c);
    const int n = cmyk ? 4 : 3;
    img.w = static_cast<int>(c.output_width);
    img.h = static_cast<int>(c.output_height);
    img.px.resize(static_cast<size_t>(img.w) * img.h);
    row.resize(static_cast<size_t>(img.w) * n);
    while (c.output_scanline < c.output_height) {
        const int y = static_cast<int>(c.output_scanline);
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&c, &r, 1);
        for (int x = 0; x < img.w; x++) {
            const unsigned char *p = &row[static_cast<size_t>(n) * x];
            uint32_t v = 0;
            // The inks count as inverted, 255 meaning none, so each colour is scaled by the black
            // value and rounded: 200 with 128 gives (25600 + 127) / 255 = 100.
            for (int i = 0; i < 3; i++)
                v = v << 8 | (cmyk ? (p[i] * p[3] + 127) / 255 : p[i]);
            img.px[static_cast<size_t>(y) * img.w + x] = v;
        }
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return img;
}

Image jpeg(const std::string &path) { return jpegbytes(readfile(path), path); }

const char *const MAGICK = "/usr/bin/convert";

std::string run(const std::vector<std::string> &argv)
{
    // Holds pointers into argv's own strings, which stay alive for the whole call; the list must
    // end in a null pointer.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        fail(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child carries these out in order: the pipe's write end becomes its standard output, then
    // both original descriptors are closed. Its standard error stays that of the test.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    pid_t pid;
    // The error comes back as the return value and not in errno, so the message below uses err.
    const int err = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held its own write end open, read would never report the end of the output,
    // and the loop would hang.
    close(fds[1]);
    std::string out;
    char buf[65536];
    // Runs until the end of the output, trying again after an interrupting signal; if the spawn
    // failed it does not read at all.
    for (ssize_t n; err == 0 && (n = read(fds[0], buf, sizeof buf)) != 0;)
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading: a child with more output than the pipe holds would block on its
    // write, and both processes would wait for ever.
    if (err == 0)
        waitpid(pid, &status, 0);
    // A child ended by a signal counts as failed, as does a nonzero exit code, even if it wrote
    // some output.
    if (err != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + "... did not succeed" +
             (err ? std::string(": ") + std::strerror(err) : "") +
             " (scripts/deps.sh test installs the reference tools)");
    return out;
}

Image bymagick(const std::string &path)
{
    // Blends transparency onto black before dropping the alpha channel, and forces 8 bits because
    // readppm accepts no maximum but 255.
    return reference({MAGICK, path, "-background", "black", "-alpha", "remove", "-alpha", "off",
                      "-depth", "8", "ppm:-"});
}

Image bypillow(const std::string &path)
{
    // convert('RGB') drops an alpha channel without blending, unlike bymagick, so the two can
    // differ on transparent pictures.
    return reference({"/usr/bin/python3", "-c",
                      "import sys\n"
                      "from PIL import Image\n"
                      "im = Image.open(sys.argv[1]).convert('RGB')\n"
                      "sys.stdout.buffer.write(b'P6 %d %d 255\\n' % im.size + im.tobytes())\n",
                      path});
}

// ---- transparency

uint32_t overblack(uint32_t rgb, unsigned a)
{
    // Scales each channel by a / 255 and cuts the fraction off: 200 at alpha 127 is 25400 / 255 =
    // 99, not 100.
    uint32_t v = 0;
    for (int sh = 16; sh >= 0; sh -= 8)
        v = v << 8 | (rgb >> sh & 255) * a / 255;
    return v;
}

Image overblackpng(const std::string &path)
{
    const std::string data = readfile(path);
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&p, data.data(), data.size()))
        fail("libpng cannot read " + path + ": " + p.message);
    // Set after the header is read, which fills in the file's own format, so that libpng converts
    // to 8-bit RGBA and four bytes a pixel hold below.
    p.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(p));
    if (!png_image_finish_read(&p, nullptr, rgba.data(), 0, nullptr))
        fail("libpng cannot read " + path + ": " + p.message);
    Image im;
    im.w = static_cast<int>(p.width);
    im.h = static_cast<int>(p.height);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        im.px.push_back(overblack(
            uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2], rgba[i + 3]));
    return im;
}

const char *const ALPHAPNG = FIXTURES_DIR "/alpha.png";

// ---- the game's picture

const Image &cellpicture(int value)
{
    // Decoded on the first call and kept, so the returned references stay valid. If a file fails,
    // the exception leaves the static unset and the next call tries again.
    static const std::vector<Image> im = [] {
        std::vector<Image> v;
        for (const char *f : FILES) {
            v.push_back(jpeg(std::string(ASSETS_DIR) + "/" + f));
            if (v.back().w != CELLW || v.back().h != CELLH)
                fail(std::string(f) + " is not 51x81");
        }
        return v;
    }();
    // at() throws for a value outside FILES; a negative one becomes a huge index and is caught as
    // well.
    return im.at(static_cast<size_t>(value));
}

// The pixel of n under the centre of pixel x of w, stretching n pixels to w.
static int under(int x, int w, int n) { return static_cast<int>((2LL * x + 1) * n / (2LL * w)); }

// Takes the source pixel under each target pixel's centre, without blending: 2 pixels stretched to
// 4 give 0, 0, 1, 1. At equal sizes it is a plain copy.
Image stretched(const Image &im, int w, int h)
{
    Image o;
    o.w = w;
    o.h = h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            o.px.push_back(im.at(under(x, w, im.w), under(y, h, im.h)));
    return o;
}

// The mean of the d x d block at (bx, by) of full, cut at its edges, rounded.
static uint32_t blockmean(const Image &full, int d, int bx, int by)
{
    // n counts the pixels really inside the picture, so a cut block is divided by its own count:
    // with d = 4 and a width of 5, the second block has one column. The block must start inside
    // the picture, or n would be 0.
    unsigned long sum[3] = {0, 0, 0}, n = 0;
    for (int yy = d * by; yy < std::min(full.h, d * by + d); yy++)
        for (int xx = d * bx; xx < std::min(full.w, d * bx + d); xx++, n++)
            for (int c = 0; c < 3; c++)
                sum[c] += full.px[static_cast<size_t>(yy) * full.w + xx] >> (8 * c) & 255;
    uint32_t v = 0;
    // Adding n / 2 rounds to the nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
    for (int c = 0; c < 3; c++)
        v |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
    return v;
}

// The picture reduced by d as a reduced-scale decode's pixels stand for it
// (each pixel the mean of its d x d block, cut at the right and bottom edges,
// rounded), stretched to w x h. Only the blocks it shows are worked out: a
// cell's check costs its own pixels, not the whole picture's (a 12-megapixel
// picture, checked at every screenshot while a test waits for a frame).
static Image stretchedmeans(const Image &full, int d, int w, int h)
{
    // Rounded up, since a partial block at the edge still makes a pixel: 51 reduced by 4 is 13.
    const int rw = (full.w + d - 1) / d, rh = (full.h + d - 1) / d;
    Image o;
    o.w = w;
    o.h = h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            o.px.push_back(blockmean(full, d, under(x, w, rw), under(y, h, rh)));
    return o;
}

// Tries full size and reductions by 2, 4 and 8. It returns "" when one fits and otherwise tells
// how far off those compared were. used, which may be null, receives the chosen divisor, or 0 when
// none fits.
std::string drawnfrom(const Image &got, const Image &full, int *used)
{
    std::string near;
    int best = 0;
    double bestmean = 0;
    for (int d = 1; d <= 8; d *= 2) {
        // The reduced picture itself, or a rectangle it may be drawn into reduced so.
        const bool itself = got.w == (full.w + d - 1) / d && got.h == (full.h + d - 1) / d;
        // A reduction must still cover the rectangle: 400x600 drawn at 50x80 allows 4 (100x150)
        // but not 8, as 600 / 8 = 75. Larger divisors cover even less, so the search ends. The
        // reduced picture itself is let through because its sides round up: 13 for 51 by 4, where
        // this division gives 12.
        if (d > 1 && !itself && (full.w / d < got.w || full.h / d < got.h))
            break;
        const Image want =
            d == 1 ? stretched(full, got.w, got.h) : stretchedmeans(full, d, got.w, got.h);
        int worst = 0;
        double sum = 0;
        for (size_t i = 0; i < got.px.size() && i < want.px.size(); i++)
            for (int c = 0; c < 3; c++) {
                const int e = std::abs(static_cast<int>(got.px[i] >> (8 * c) & 255) -
                                       static_cast<int>(want.px[i] >> (8 * c) & 255));
                worst = std::max(worst, e);
                sum += e;
            }
        const double mean = got.px.empty() ? 0 : sum / (3.0 * static_cast<double>(got.px.size()));
        // With differing pixel counts the loop above compared just the common part, so its figures
        // cannot count as a match.
        if (got.px.size() != want.px.size())
            continue;
        // Full size must agree exactly, while a reduction may differ within both limits. An exact
        // match has a mean of 0, so no later reduction can replace it.
        if (d == 1 ? worst == 0 : worst <= REDUCEDMAX && mean <= REDUCEDMEAN) {
            if (best == 0 || mean < bestmean)
                best = d, bestmean = mean; // the nearest of the reductions it may be
        } else {
            char buf[120];
            std::snprintf(buf, sizeof buf, "%s1/%d: at most %d levels off, %.2f on average",
                          near.empty() ? "" : "; ", d, worst, mean);
            near += buf;
        }
    }
    if (used)
        *used = best;
    return best ? "" : "not the picture as the rule lets it be drawn (" + near + ")";
}

} // namespace pics
