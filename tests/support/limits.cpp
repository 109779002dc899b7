// limits.cpp: prints, as one line of JSON, the figures of the game and its layer
// that the tests in Python (tests/web, tests/a11y) and the page's benchmark hold
// the game to, taken from the headers that state them: the drawing area, the
// cells, the file-size cap, the reduced-scale rule's tolerances. Each build
// writes it into its limits.json: the web build with node
// (tests/web/CMakeLists.txt), the desktop's natively (tests/CMakeLists.txt).
#include "board.h"
#include "decode.h"
#include "formats.h"
#include "picture.h"

#include <cstdio>

int main()
{
    std::printf("{\"areaw\": %d, \"areah\": %d, \"celltop\": %d, \"cellbottom\": %d, "
                "\"cellleft\": [",
                int(PICW), int(PICH), int(CELLTOP), int(CELLBOTTOM));
    for (int k = 0; k < 7; k++)
        std::printf("%s%d", k ? ", " : "", cellleft(k));
    std::printf("], \"cellright\": [");
    for (int k = 0; k < 7; k++)
        std::printf("%s%d", k ? ", " : "", cellright(k));
    std::printf("], \"maxfilebytes\": %lld, \"maxpixels\": %lld, \"reducedmax\": %d, "
                "\"reducedmean\": %g}\n",
                MAXFILEBYTES, MAXPIXELS, REDUCEDMAX, REDUCEDMEAN);
}
