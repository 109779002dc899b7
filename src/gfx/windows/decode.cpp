// decode.cpp: JPEG, PNG and BMP pictures decoded by the Windows Imaging
// Component (WIC) into 0x00RRGGBB pixels, with oversized pictures refused from
// their headers, before WIC sees them.
#include "imagefile.h"
#include "wic.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// ---- what the headers say, read here so that no decoder ever sizes a buffer
// for a picture the game refuses (some decode the whole picture up front)

unsigned be16(const unsigned char *p) { return unsigned(p[0]) << 8 | p[1]; }

unsigned long be32(const unsigned char *p)
{
    return (unsigned long)be16(p) << 16 | be16(p + 2);
}

enum jpegend { JPEG_ENDS, JPEG_CUT, JPEG_ODD };

// Walks a JPEG's markers: its size from the frame header (-1 when none came),
// and whether the data reaches the end-of-image marker (JPEG_ENDS), stops short
// of it (JPEG_CUT: a cut-off file, which decoders complete with grey or refuse
// without saying why), or stops making sense (JPEG_ODD: the decoder will say
// what is wrong).
jpegend jpegwalk(const unsigned char *d, std::size_t n, long long &w, long long &h)
{
    w = h = -1;
    std::size_t i = 2; // after the start-of-image marker
    while (i + 2 <= n) {
        if (d[i] != 0xff)
            return JPEG_ODD;
        unsigned m = d[i + 1];
        if (m == 0xff) { // fill byte
            i++;
            continue;
        }
        if (m == 0xd9)
            return JPEG_ENDS;
        if (m == 0x01 || (m >= 0xd0 && m <= 0xd7)) { // markers without a segment
            i += 2;
            continue;
        }
        if (i + 4 > n)
            return JPEG_CUT;
        std::size_t len = be16(d + i + 2);
        if (len < 2)
            return JPEG_ODD;
        bool sof = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
        if (sof && w < 0 && i + 9 <= n) {
            h = be16(d + i + 5);
            w = be16(d + i + 7);
        }
        i += 2 + len;
        if (m == 0xda) { // a scan's data follows, up to the next marker but a restart
            for (;;) {
                const void *q = i < n ? std::memchr(d + i, 0xff, n - i) : nullptr;
                if (q == nullptr)
                    return JPEG_CUT;
                i = static_cast<std::size_t>(static_cast<const unsigned char *>(q) - d);
                if (i + 1 >= n)
                    return JPEG_CUT;
                unsigned b = d[i + 1];
                if (b != 0 && (b < 0xd0 || b > 0xd7))
                    break;
                i += 2; // a stuffed 0xff byte, or a restart marker
            }
        }
    }
    return JPEG_CUT;
}

// A copy of a PNG without its text chunks (tEXt, zTXt, iTXt) in out, or false
// when it has none. WIC reads a PNG's text whether it is asked for or not, and
// inflates compressed text whole: a 1 MB zTXt chunk can hold 1 GiB, which WIC
// (Wine's, at least) then takes half a minute to inflate into memory. The game
// never asks for text. A text chunk that claims more than the file has left
// takes the rest of the file with it: nothing after it can be told apart from
// its contents.
bool withouttext(const unsigned char *d, std::size_t n, std::vector<unsigned char> &out)
{
    bool any = false;
    std::size_t i = 8; // after the signature
    while (i + 8 <= n) {
        unsigned long len = be32(d + i);
        const unsigned char *type = d + i + 4;
        bool text = std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
                    std::memcmp(type, "iTXt", 4) == 0;
        std::size_t room = n - i - 8; // after the length and the type
        std::size_t end = len > room || room - len < 4 ? n : i + 12 + len;
        if (text && !any) {
            out.assign(d, d + i);
            any = true;
        } else if (!text && any) {
            out.insert(out.end(), d + i, d + end);
        }
        i = end;
    }
    if (any)
        out.insert(out.end(), d + i, d + n); // a cut-off chunk's first bytes, as they were
    return any;
}

// ---- WIC

template <class T> struct com { // holds one reference
    T *p = nullptr;
    com() = default;
    com(const com &) = delete;
    com &operator=(const com &) = delete;
    ~com()
    {
        if (p)
            p->Release();
    }
    T *operator->() const { return p; }
    T **operator&() { return &p; }
};

// The formats read, and the class of WIC's decoder for each.
enum format { JPEG, PNG, BMP };
const CLSID *const decoderclass[3] = {&CLSID_WICJpegDecoder, &CLSID_WICPngDecoder,
                                      &CLSID_WICBmpDecoder};

// What every decode needs, made once for the process and kept: the factory
// (for streams and pixel format converters) and the class object of each
// decoder, from which a draw makes its own decoder without searching the
// system's decoders for one of that kind (a search costs about a millisecond a
// draw, in registry look-ups). Every thread that decodes joins the
// multithreaded apartment, where these may be used by any thread.
std::mutex wicm;
bool wictried;
HRESULT wicmade = E_FAIL;
IWICImagingFactory *wicfactory;
IClassFactory *wicdecoder[3];
HRESULT wicdecoderhr[3];

void joinapartment()
{
    thread_local bool joined = false;
    if (!joined) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED); // or already in an apartment: fine
        joined = true;
    }
}

void wicmake()
{
    std::lock_guard<std::mutex> hold(wicm);
    if (wictried)
        return;
    wictried = true;
    wicmade = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IWICImagingFactory, reinterpret_cast<void **>(&wicfactory));
    if (FAILED(wicmade))
        return;
    for (int k = 0; k < 3; k++)
        wicdecoderhr[k] = CoGetClassObject(*decoderclass[k], CLSCTX_INPROC_SERVER, nullptr,
                                           IID_IClassFactory,
                                           reinterpret_cast<void **>(&wicdecoder[k]));
}

std::string hrtext(HRESULT hr)
{
    switch (hr) {
    case WINCODEC_ERR_BADHEADER: return "its header is damaged";
    case WINCODEC_ERR_BADIMAGE:
    case WINCODEC_ERR_BADSTREAMDATA: return "its data is damaged";
    case WINCODEC_ERR_STREAMREAD:
    case WINCODEC_ERR_STREAMNOTAVAILABLE: return "the data ends too early";
    case WINCODEC_ERR_FRAMEMISSING: return "it holds no picture";
    case WINCODEC_ERR_COMPONENTNOTFOUND:
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT: return "a kind this system cannot decode";
    }
    char buf[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(hr), 0, buf, sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ' ||
                     buf[n - 1] == '.'))
        buf[--n] = 0;
    if (n > 0)
        return buf;
    std::snprintf(buf, sizeof buf, "WIC error 0x%08lx", static_cast<unsigned long>(hr));
    return buf;
}

loadresult failed(HRESULT hr, const char *kind, std::string &why)
{
    if (hr == E_OUTOFMEMORY)
        return LOAD_NOMEMORY;
    why = std::string("not a readable ") + kind + " picture: " + hrtext(hr);
    return LOAD_FAILED;
}

// Decodes with the decoder of the given format only: the format is told by the
// content before, and no other of the system's decoders is ever reached.
// Transparent parts (PNG) show black, like the window behind them.
loadresult wicdecode(const unsigned char *data, std::size_t size, format k, const char *kind,
                     image &out, std::string &why)
{
    joinapartment();
    wicmake();
    IWICImagingFactory *f = wicfactory;
    HRESULT hr = wicmade;
    if (f == nullptr) {
        why = "cannot start the system's picture decoder (Windows Imaging Component): " +
              hrtext(hr);
        return LOAD_FAILED;
    }
    if (wicdecoder[k] == nullptr)
        return failed(wicdecoderhr[k], kind, why);
    com<IWICStream> stream;
    com<IWICBitmapDecoder> dec;
    com<IWICBitmapFrameDecode> frame;
    com<IWICFormatConverter> conv;
    if (FAILED(hr = f->CreateStream(&stream)) ||
        FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE *>(data),
                                                 static_cast<DWORD>(size))) ||
        FAILED(hr = wicdecoder[k]->CreateInstance(nullptr, IID_IWICBitmapDecoder,
                                                  reinterpret_cast<void **>(&dec))) ||
        FAILED(hr = dec->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)) ||
        FAILED(hr = dec->GetFrame(0, &frame)))
        return failed(hr, kind, why);
    UINT w = 0, h = 0;
    if (FAILED(hr = frame->GetSize(&w, &h)))
        return failed(hr, kind, why);
    if (toobig(w, h, why))
        return LOAD_FAILED;
    if (w == 0 || h == 0)
        return failed(WINCODEC_ERR_BADHEADER, kind, why);
    std::size_t n = std::size_t(w) * h;
    std::unique_ptr<std::uint32_t[]> px(new (std::nothrow) std::uint32_t[n]);
    if (!px)
        return LOAD_NOMEMORY;
    // Pictures of 3-byte pixels (JPEG, 24-bit PNG and BMP) are copied as they
    // are to the front of the buffer and spread out to 4 bytes from the last
    // pixel back: no converter to make, which costs more than the copy.
    WICPixelFormatGUID format{};
    if (SUCCEEDED(frame->GetPixelFormat(&format)) &&
        std::memcmp(&format, &GUID_WICPixelFormat24bppBGR, sizeof format) == 0) {
        BYTE *b = reinterpret_cast<BYTE *>(px.get());
        if (FAILED(hr = frame->CopyPixels(nullptr, w * 3, static_cast<UINT>(n * 3), b)))
            return failed(hr, kind, why);
        for (std::size_t i = n; i-- > 0;) // bytes B, G, R
            px[i] = std::uint32_t(b[3 * i + 2]) << 16 | std::uint32_t(b[3 * i + 1]) << 8 |
                    b[3 * i];
        out.w = static_cast<int>(w);
        out.h = static_cast<int>(h);
        out.px = std::move(px);
        return LOAD_OK;
    }
    bool alpha = k == PNG;
    if (FAILED(hr = f->CreateFormatConverter(&conv)) ||
        FAILED(hr = conv->Initialize(frame.p,
                                     alpha ? GUID_WICPixelFormat32bppPBGRA
                                           : GUID_WICPixelFormat32bppBGR,
                                     WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return failed(hr, kind, why);
    // Bytes B, G, R, A: 0xAARRGGBB, premultiplied where there is alpha.
    if (FAILED(hr = conv->CopyPixels(nullptr, w * 4, static_cast<UINT>(n * 4),
                                     reinterpret_cast<BYTE *>(px.get()))))
        return failed(hr, kind, why);
    for (std::size_t i = 0; i < n; i++)
        px[i] &= 0xffffff;
    out.w = static_cast<int>(w);
    out.h = static_cast<int>(h);
    out.px = std::move(px);
    return LOAD_OK;
}

} // namespace

loadresult decodejpeg(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    long long w, h;
    jpegend e = jpegwalk(data, size, w, h);
    if (toobig(w, h, why))
        return LOAD_FAILED;
    if (e == JPEG_CUT) {
        why = "not a readable JPEG picture: the JPEG data ends too early";
        return LOAD_FAILED;
    }
    return wicdecode(data, size, JPEG, "JPEG", out, why);
}

loadresult decodepng(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
        toobig(be32(data + 16), be32(data + 20), why))
        return LOAD_FAILED;
    std::vector<unsigned char> picture;
    if (!withouttext(data, size, picture))
        return wicdecode(data, size, PNG, "PNG", out, why);
    return wicdecode(picture.data(), picture.size(), PNG, "PNG", out, why);
}

// The BMP's size was read from its header by decodeimage.
loadresult decodebmp(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    return wicdecode(data, size, BMP, "BMP", out, why);
}

void wicprepare()
{
    joinapartment();
    wicmake();
}
