// move.cpp: the work of one move of Hop Swap, repeated, for counting instructions.
//
//   bench_move move   N DIR   N times: draws the two cells of a move into the retained
//                             picture the way the game does (the green piece into cell 3,
//                             the empty cell into cell 2), through the graphics layer's
//                             picimage: the file read, and decoded and stretched into
//                             the cell only when its bytes are not those of its last
//                             draw there (so in the first repetition only).
//   bench_move decode N DIR   N times: reads and decodes the same two JPEG files with
//                             libjpeg alone (read file, jpeg_read_header,
//                             jpeg_start_decompress, read the scanlines, finish), nothing else.
//
// DIR holds ziel.jpg and czarny.jpg. Run each under callgrind with N and with 0 and
// subtract: what is left is N times the work asked for. No window is opened.
#include "picture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The cell columns and rows of display.cpp: cell k spans 50+60k..100+60k, rows 100..180.
const int TOP = 100, BOTTOM = 180;
int left(int k) { return 50 + 60 * k; }
int right(int k) { return 100 + 60 * k; }

const char *const piece = "ziel.jpg"; // the green piece moving from cell 2 to cell 3
const char *const empty = "czarny.jpg";

[[noreturn]] void die(const std::string &msg)
{
    std::fprintf(stderr, "bench_move: %s\n", msg.c_str());
    std::exit(1);
}

unsigned long drawmove()
{
    std::string why;
    if (picimage(piece, left(3), TOP, right(3), BOTTOM, why) != IMG_DRAWN)
        die(std::string("cannot draw ") + piece + ": " + why);
    if (picimage(empty, left(2), TOP, right(2), BOTTOM, why) != IMG_DRAWN)
        die(std::string("cannot draw ") + empty + ": " + why);
    return pic[140][left(3) + 25] ^ pic[140][left(2) + 25];
}

std::vector<unsigned char> readfile(const char *name)
{
    std::FILE *f = std::fopen(name, "rb");
    if (f == nullptr)
        die(std::string("cannot open ") + name);
    std::vector<unsigned char> data;
    unsigned char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

// Plain libjpeg decoding of one file into RGB rows; errors end the program
// (libjpeg's default error handler).
unsigned long decode(const char *name)
{
    std::vector<unsigned char> data = readfile(name);
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    std::vector<unsigned char> px(std::size_t(c.output_width) * c.output_components *
                                  c.output_height);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = &px[std::size_t(c.output_scanline) * c.output_width * c.output_components];
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return px[px.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "move") != 0 && std::strcmp(argv[1], "decode") != 0))
        die("usage: bench_move move|decode N DIR");
    const bool move = std::strcmp(argv[1], "move") == 0;
    const long n = std::atol(argv[2]);
    if (chdir(argv[3]) != 0)
        die(std::string("cannot enter ") + argv[3]);
    unsigned long sum = 0; // keeps the results alive
    for (long i = 0; i < n; i++)
        sum += move ? drawmove() : decode(piece) + decode(empty);
    std::printf("%s x%ld done (%lu)\n", argv[1], n, sum);
    return 0;
}
