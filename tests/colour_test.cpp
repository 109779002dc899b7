// colour_test.cpp: the green and the red piece told apart by players who see colour differently.
//
// The measure, for one view of the two committed pictures (assets/ziel.jpg, assets/czer.jpg,
// decoded by libjpeg with its defaults, as the end-to-end tests decode them):
//  - Each 8-bit sRGB channel c is decoded to linear light: v = c/255, v/12.92 when v <= 0.04045,
//    else ((v + 0.055)/1.055)^2.4 (IEC 61966-2-1).
//  - A colour-vision deficiency is simulated by multiplying the linear (r, g, b) by the matrix of
//    Machado, Oliveira and Fernandes (2009) for that dichromacy at severity 1.0 (the three below,
//    rows giving r', g', b'), then clamping each of r', g', b' to [0, 1].
//  - Greyscale replaces each pixel by the grey of its luminance, Y = 0.2126 r + 0.7152 g + 0.0722 b
//    (Rec. 709 / sRGB primaries, linear light): r' = g' = b' = Y.
//  - Normal vision leaves (r, g, b) as it is.
//  - Linear sRGB goes to CIE XYZ by the sRGB matrix (D65), then to CIE L*a*b* with the D65 white
//    (0.95047, 1, 1.08883); the colour difference of two pixels is CIE76, the euclidean distance
//    between their L*a*b*.
//  - The pixels compared are those where the two pictures differ to normal vision: CIE76 above 5
//    under normal vision (a difference easily seen side by side; the cell around the piece, the
//    same in both, and JPEG noise stay out). The figure is the mean CIE76 over those pixels in the
//    view.
// With the pictures of the first release (same pawn, differing only in hue) this gave 75.0 normal,
// 27.8 protanopia, 8.7 deuteranopia, 77.7 tritanopia and 11.1 greyscale: a player with
// deuteranopia saw two olive pawns. Each view must now show at least 20.
#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct rgb {
    double r, g, b;
};
struct lab {
    double l, a, b;
};

double linear(int c)
{
    double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

rgb linearpixel(uint32_t px)
{
    return {linear(px >> 16 & 255), linear(px >> 8 & 255), linear(px & 255)};
}

lab tolab(rgb c)
{
    double x = 0.4124564 * c.r + 0.3575761 * c.g + 0.1804375 * c.b;
    double y = 0.2126729 * c.r + 0.7151522 * c.g + 0.0721750 * c.b;
    double z = 0.0193339 * c.r + 0.1191920 * c.g + 0.9503041 * c.b;
    auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    double fx = f(x / 0.95047), fy = f(y), fz = f(z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double cie76(lab p, lab q)
{
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) +
                     (p.b - q.b) * (p.b - q.b));
}

struct view {
    const char *name;
    double m[3][3]; // applied to linear RGB, then clamped
};

const view normal = {"normal", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

const view views[] = {
    {"protanopia",
     {{0.152286, 1.052583, -0.204868},
      {0.114503, 0.786281, 0.099216},
      {-0.003882, -0.048116, 1.051998}}},
    {"deuteranopia",
     {{0.367322, 0.860646, -0.227968},
      {0.280085, 0.672501, 0.047413},
      {-0.011820, 0.042940, 0.968881}}},
    {"tritanopia",
     {{1.255528, -0.076749, -0.178779},
      {-0.078411, 0.930809, 0.147602},
      {0.004733, 0.691367, 0.303900}}},
    {"greyscale", {{0.2126, 0.7152, 0.0722}, {0.2126, 0.7152, 0.0722}, {0.2126, 0.7152, 0.0722}}},
};

void PrintTo(const view &v, std::ostream *os) { *os << v.name; }

lab seen(const view &v, uint32_t px)
{
    rgb c = linearpixel(px);
    double o[3];
    for (int i = 0; i < 3; i++)
        o[i] = std::clamp(v.m[i][0] * c.r + v.m[i][1] * c.g + v.m[i][2] * c.b, 0.0, 1.0);
    return tolab({o[0], o[1], o[2]});
}

// The indices of the pixels where the green and the red picture differ to normal vision.
std::vector<size_t> differing()
{
    const pics::Image &g = pics::cellpicture(1), &r = pics::cellpicture(2);
    std::vector<size_t> at;
    for (size_t i = 0; i < g.px.size(); i++)
        if (cie76(seen(normal, g.px[i]), seen(normal, r.px[i])) > 5)
            at.push_back(i);
    return at;
}

double meandifference(const view &v)
{
    const pics::Image &g = pics::cellpicture(1), &r = pics::cellpicture(2);
    std::vector<size_t> at = differing();
    double sum = 0;
    for (size_t i : at)
        sum += cie76(seen(v, g.px[i]), seen(v, r.px[i]));
    return at.empty() ? 0 : sum / at.size();
}

// The measure's own colour science against published values: sRGB red is L*a*b* (53.24, 80.09,
// 67.20) and white (100, 0, 0) under D65.
TEST(colour, labOfKnownColours)
{
    lab red = seen(normal, 0xff0000), white = seen(normal, 0xffffff);
    EXPECT_NEAR(red.l, 53.24, 0.01);
    EXPECT_NEAR(red.a, 80.09, 0.01);
    EXPECT_NEAR(red.b, 67.20, 0.01);
    EXPECT_NEAR(white.l, 100, 0.01);
    EXPECT_NEAR(white.a, 0, 0.01);
    EXPECT_NEAR(white.b, 0, 0.01);
}

// To normal vision the pieces are a green one and a red one, told apart over much of the cell.
TEST(colour, greenAndRedToNormalVision)
{
    const pics::Image &g = pics::cellpicture(1), &r = pics::cellpicture(2);
    ASSERT_EQ(g.w * g.h, pics::CELLW * pics::CELLH);
    ASSERT_EQ(r.w * r.h, pics::CELLW * pics::CELLH);
    std::vector<size_t> at = differing();
    EXPECT_GT(at.size(), g.px.size() / 5) << "pixels that differ";
    double ga = 0, ra = 0;
    for (size_t i : at) {
        ga += seen(normal, g.px[i]).a;
        ra += seen(normal, r.px[i]).a;
    }
    EXPECT_LT(ga / at.size(), -10) << "the green piece's mean a* (negative: green)";
    EXPECT_GT(ra / at.size(), 10) << "the red piece's mean a* (positive: red)";
    EXPECT_GE(meandifference(normal), 20);
}

class colourview : public testing::TestWithParam<view> {};

TEST_P(colourview, piecesDifferByAtLeast20)
{
    double d = meandifference(GetParam());
    RecordProperty("meanCIE76", std::to_string(d));
    std::printf("%s: mean CIE76 %.1f (normal vision %.1f)\n", GetParam().name, d,
                meandifference(normal));
    EXPECT_GE(d, 20) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(colour, colourview, testing::ValuesIn(views),
                         [](const testing::TestParamInfo<view> &i) { return i.param.name; });

} // namespace
