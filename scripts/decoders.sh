#!/bin/sh
# decoders.sh TARGET DIR: the picture libraries that the page (TARGET web) and the
# Windows program (TARGET windows) link, as the desktop links Debian's own:
# libjpeg-turbo, libpng and zlib, built from Debian 12's source packages of the
# versions the desktop links (those of the installed -dev packages; where the
# archive no longer holds those, the versions apt would install now), and
# installed, static, into DIR/TARGET (include/ and lib/).
#
# The sources come once into DIR/sources, through an apt configuration of the
# script's own in DIR/apt (the machine's apt sources read, as deb-src, and never
# changed); each library is built once for each TARGET and version, and again
# when this script changes. The configure step of the web and windows presets
# runs it (CMakeLists.txt); it says on stderr what it fetches and builds.
#
# What each build leaves out, the game never uses: libpng's writing, its
# simplified API and its readers of metadata chunks (skipped unread anyway);
# libjpeg-turbo's TurboJPEG API, its encoders' arithmetic coder, its fast and
# floating-point inverse DCTs, its merged upsampling and its colour quantizers
# (the game decodes with the accurate integer DCT and fancy upsampling, the
# defaults, as the desktop's libjpeg-turbo does). libjpeg-turbo's SIMD is built
# for Windows (nasm), not for the page.
#
# Needs: apt-get, dpkg-source (dpkg-dev), cmake, make, and for web emcmake
# (emscripten) and node, for windows x86_64-w64-mingw32-gcc and nasm.
set -eu

[ $# -eq 2 ] || { echo "usage: $0 web|windows DIR" >&2; exit 2; }
target=$1
case $target in web | windows) ;; *) echo "usage: $0 web|windows DIR" >&2; exit 2 ;; esac
mkdir -p "$2"
dir=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
say() { echo "decoders.sh: $*" >&2; }

# ---- the sources

apt="$dir/apt"
aptopts="-o Dir::Etc::SourceList=$apt/sources.list -o Dir::Etc::SourceParts=$apt/sources.list.d \
-o Dir::State::Lists=$apt/lists -o Dir::Cache=$apt/cache -o Debug::NoLocking=1 \
-o APT::Sandbox::User=$(id -un) -qq"
lists() {
    [ -f "$apt/updated" ] && return
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    : >"$apt/sources.list"
    # The machine's own archives, as source archives.
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt/sources.list"
    fi
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
    done
    for f in /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" \
            >"$apt/sources.list.d/$(basename "$f")"
    done
    say "reading Debian's source package lists"
    # shellcheck disable=SC2086
    apt-get $aptopts update >&2
    : >"$apt/updated"
}

# newest PACKAGE [UPSTREAM]: the newest version of PACKAGE's source that the
# archive holds (of that upstream version, when given).
newest() {
    lists
    # shellcheck disable=SC2086
    apt-cache $aptopts showsrc "$1" | sed -n 's/^Version: //p' | while read -r v; do
        [ -z "${2:-}" ] || [ "$(echo "$v" | sed 's/^[0-9]*://; s/-[^-]*$//')" = "$2" ] && echo "$v"
    done | sort -u | {
        best=""
        while read -r v; do
            if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
        done
        echo "$best"
    }
}

# source PACKAGE DEVPACKAGE: unpacks Debian's source of PACKAGE at the version of
# DEVPACKAGE the desktop links, or where the archive no longer holds it, the
# newest of the same upstream version; and says its folder.
source() {
    pkg=$1 dev=$2
    installed=$(dpkg-query -W -f='${Status} ${Version}' "$dev" 2>/dev/null |
        sed -n 's/^install ok installed //p')
    upstream=$(echo "$installed" | sed 's/^[0-9]*://; s/-[^-]*$//')
    for version in $installed newest; do
        if [ "$version" = newest ]; then
            version=$(newest "$pkg" "$upstream")
            instead=${installed:+" (the desktop's $installed is no longer in the archive)"}
        else
            instead=""
        fi
        [ -n "$version" ] || continue
        plain=$(echo "$version" | sed 's/^[0-9]*://')
        out="$dir/sources/$pkg-$plain"
        if [ -f "$out/.unpacked" ]; then
            echo "$out"
            return
        fi
        lists
        mkdir -p "$dir/sources/download"
        # shellcheck disable=SC2086
        if (cd "$dir/sources/download" &&
            apt-get $aptopts source --download-only "$pkg=$version" >/dev/null 2>&1); then
            say "unpacking $pkg $version${instead:-}"
            rm -rf "$out"
            dpkg-source -x --no-check "$dir/sources/download/${pkg}_$plain.dsc" "$out" >/dev/null
            : >"$out/.unpacked"
            echo "$out"
            return
        fi
    done
    say "cannot fetch the source of $pkg"
    exit 1
}

zlib=$(source zlib zlib1g-dev)
png=$(source libpng1.6 libpng-dev)
jpeg=$(source libjpeg-turbo libjpeg62-turbo-dev)

# ---- the builds

prefix="$dir/$target"
stamp="$prefix/.built"
want="$(basename "$zlib") $(basename "$png") $(basename "$jpeg") ${HOPSWAP_LIBRARY_CFLAGS:-} $(cksum <"$0")"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    exit 0
fi
rm -rf "$prefix" "$dir/build-$target"
mkdir -p "$prefix" "$dir/build-$target"
work="$dir/build-$target"
jobs=$(nproc)

# No build folder in what the libraries hold, so that two builds in two folders
# give the same bytes; and the defences the game itself is built with
# (HOPSWAP_LIBRARY_CFLAGS, from cmake/hardening.cmake).
flags="-ffile-prefix-map=$dir=. ${HOPSWAP_LIBRARY_CFLAGS:-}"
if [ "$target" = web ]; then
    configure="emcmake cmake"
    type=MinSizeRel
    # emcmake's own emulator flag is refused by node 20; without an emulator that
    # runs, libjpeg-turbo's configure cannot tell the word size.
    cross="-DCMAKE_CROSSCOMPILING_EMULATOR=node;--no-experimental-fetch"
    simd=0
    export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
else
    configure=cmake
    type=Release
    cross="-DCMAKE_TOOLCHAIN_FILE=$here/../cmake/mingw-w64-x86_64.cmake"
    simd=1
fi
common="-DCMAKE_BUILD_TYPE=$type -DCMAKE_INSTALL_PREFIX=$prefix -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -Wno-dev"

# configure NAME SOURCE [CMAKE OPTIONS...]: configures SOURCE's build in $work/NAME.
configure() {
    name=$1 src=$2
    shift 2
    say "building $name for $target"
    # shellcheck disable=SC2086
    $configure -S "$src" -B "$work/$name" $common "-DCMAKE_C_FLAGS=$flags" "$cross" "$@" \
        >"$work/$name.log" 2>&1 ||
        { cat "$work/$name.log" >&2; exit 1; }
}
# make NAME [TARGET]: builds it (all, or TARGET).
make() {
    cmake --build "$work/$1" --parallel "$jobs" ${2:+--target "$2"} >>"$work/$1.log" 2>&1 ||
        { tail -50 "$work/$1.log" >&2; exit 1; }
}
# build NAME SOURCE [CMAKE OPTIONS...]: configures, builds and installs SOURCE.
build() {
    configure "$@"
    make "$1"
    cmake --install "$work/$1" >>"$work/$1.log" 2>&1 || { tail -50 "$work/$1.log" >&2; exit 1; }
}

# zlib, its static library alone (its shared one is a second libz.a under
# Emscripten): inflate is all libpng uses. Its CMakeLists names a Windows
# resource file that Debian's source leaves out; an empty one does.
cp -R "$zlib" "$work/zlib-src"
[ -f "$work/zlib-src/win32/zlib1.rc" ] || { mkdir -p "$work/zlib-src/win32" && : >"$work/zlib-src/win32/zlib1.rc"; }
configure zlib "$work/zlib-src"
make zlib zlibstatic
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/zlib-src/zlib.h" "$work/zlib/zconf.h" "$prefix/include/"
for a in libz.a libzlibstatic.a; do
    [ -f "$work/zlib/$a" ] && cp "$work/zlib/$a" "$prefix/lib/libz.a"
done

# libpng, reading only.
cat >"$work/read.dfa" <<'DFA'
# What the game does with libpng: read a picture row by row, with the
# transforms that make every kind 8-bit RGBA, within limits; every chunk but
# those a picture needs skipped unread.
option WRITE off
option SIMPLIFIED_READ off
option SIMPLIFIED_WRITE off
option STDIO off
option CONSOLE_IO off
option CONVERT_tIME off
option TIME_RFC1123 off
option INFO_IMAGE off
option TEXT off
option READ_TEXT off
option READ_tEXt off
option READ_zTXt off
option READ_iTXt off
option READ_iCCP off
option READ_sPLT off
option READ_pCAL off
option READ_sCAL off
option READ_tIME off
option READ_oFFs off
option READ_pHYs off
option READ_eXIf off
option READ_hIST off
option READ_sBIT off
option READ_bKGD off
option READ_cHRM off
option READ_gAMA off
option READ_sRGB off
option READ_USER_CHUNKS off
option SAVE_UNKNOWN_CHUNKS off
option READ_GAMMA off
option READ_BACKGROUND off
option READ_ALPHA_MODE off
option READ_QUANTIZE off
option READ_RGB_TO_GRAY off
option READ_SCALE_16_TO_8 off
option READ_EXPAND_16 off
option READ_STRIP_ALPHA off
option READ_INVERT off
option READ_SHIFT off
option READ_SWAP off
option READ_PACKSWAP off
option READ_BGR off
option READ_SWAP_ALPHA off
option READ_INVERT_ALPHA off
option READ_USER_TRANSFORM off
DFA
build libpng "$png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DDFA_XTRA="$work/read.dfa" -DZLIB_ROOT="$prefix" \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
    -Dld-version-script=OFF
rm -f "$prefix"/lib/libpng*.so* "$prefix"/lib/libpng*.dll* "$prefix"/bin/libpng*.dll

# libjpeg-turbo, decoding with the accurate integer DCT.
cp -R "$jpeg" "$work/jpeg-src"
sed -i -e 's/^#define \(DCT_IFAST_SUPPORTED\|DCT_FLOAT_SUPPORTED\)/#undef \1/' \
    -e 's/^#define \(QUANT_1PASS_SUPPORTED\|QUANT_2PASS_SUPPORTED\|UPSAMPLE_MERGING_SUPPORTED\)/#undef \1/' \
    "$work/jpeg-src/jmorecfg.h"
build libjpeg-turbo "$work/jpeg-src" -DENABLE_SHARED=0 -DENABLE_STATIC=1 -DWITH_TURBOJPEG=0 \
    -DWITH_JAVA=0 -DWITH_ARITH_ENC=0 -DWITH_ARITH_DEC=1 -DWITH_SIMD=$simd -DREQUIRE_SIMD=$simd \
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" \
    -DCMAKE_INSTALL_BINDIR="$prefix/bin" -DCMAKE_INSTALL_DATAROOTDIR="$prefix/share"
rm -rf "$prefix/bin" "$prefix/share" "$prefix/lib/pkgconfig" "$prefix/lib/cmake" "$prefix/lib/libpng" \
    "$prefix/include/libpng16" "$prefix/lib/libpng.a"
mv "$prefix/lib/libpng16.a" "$prefix/lib/libpng.a"

echo "$want" >"$stamp"
say "built into $prefix: $(cd "$prefix/lib" && echo *.a)"
