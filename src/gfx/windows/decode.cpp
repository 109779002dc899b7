// decode.cpp: JPEG, PNG and BMP pictures decoded by the Windows Imaging
// Component (WIC) into 0x00RRGGBB pixels. The core has read and checked their
// headers before WIC sees them (readheader: the size, every length within the
// file, a JPEG's scans, its end), so that WIC never sizes a buffer for a
// picture the game refuses.
#include "backend.h"
#include "wic.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// ---- PNG text, which WIC must not see

// A copy of a PNG without its text chunks (tEXt, zTXt, iTXt) and without what
// follows its end chunk, in out (left empty when it has none of them); false,
// with the reason in why, when its chunks run past the end of the file (which
// readheader has refused already). WIC reads a PNG's text whether
// it is asked for or not, and inflates compressed text whole: a 1 MB zTXt chunk
// can hold 1 GiB, which WIC (Wine's, at least) then takes half a minute to
// inflate into memory. The game never asks for text.
bool withouttext(const unsigned char *d, std::size_t n, std::vector<unsigned char> &out,
                 std::string &why)
{
    std::size_t kept = 8, end = 8; // copied up to kept; walked up to end
    bool any = false;
    auto text = [](const unsigned char *t) {
        return std::memcmp(t, "tEXt", 4) == 0 || std::memcmp(t, "zTXt", 4) == 0 ||
               std::memcmp(t, "iTXt", 4) == 0;
    };
    out.assign(d, d + 8);
    const bool walked = pngchunks(
        d, n,
        [&](const pngchunk &c) {
            if (text(c.type)) {
                out.insert(out.end(), d + kept, d + c.at);
                kept = c.end;
                any = true;
            }
            end = c.end;
            return WALKON;
        },
        why);
    if (walked && (any || end < n))
        out.insert(out.end(), d + kept, d + end);
    else
        out.clear();
    return walked;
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
        wicdecoderhr[k] =
            CoGetClassObject(*decoderclass[k], CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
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
    while (n > 0 &&
           (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ' || buf[n - 1] == '.'))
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
    return unreadable(kind, hrtext(hr), why);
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
        why =
            "cannot start the system's picture decoder (Windows Imaging Component): " + hrtext(hr);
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
            px[i] = std::uint32_t(b[3 * i + 2]) << 16 | std::uint32_t(b[3 * i + 1]) << 8 | b[3 * i];
        out.w = static_cast<int>(w);
        out.h = static_cast<int>(h);
        out.px = std::move(px);
        return LOAD_OK;
    }
    // A PNG's transparency as straight (not premultiplied) opacity, laid over
    // black by the core's one rule (overblack); other kinds without it.
    bool alpha = k == PNG;
    if (FAILED(hr = f->CreateFormatConverter(&conv)) ||
        FAILED(hr = conv->Initialize(
                   frame.p, alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR,
                   WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return failed(hr, kind, why);
    // Bytes B, G, R, A (or unused).
    BYTE *b = reinterpret_cast<BYTE *>(px.get());
    if (FAILED(hr = conv->CopyPixels(nullptr, w * 4, static_cast<UINT>(n * 4), b)))
        return failed(hr, kind, why);
    if (alpha)
        overblack(b, px.get(), n, BGRA);
    else
        for (std::size_t i = 0; i < n; i++)
            px[i] &= 0xffffff;
    out.w = static_cast<int>(w);
    out.h = static_cast<int>(h);
    out.px = std::move(px);
    return LOAD_OK;
}

} // namespace

// A cut-off JPEG, which WIC completes with grey or refuses without saying why,
// has been refused by readheader. Always decoded whole, whatever the rectangle:
// WIC's scaled JPEG decoding (IWICBitmapSourceTransform) is missing from Wine's
// WIC (8.0: its JPEG frames and decoders answer E_NOINTERFACE) and from
// mingw-w64's headers, so a reduced decode could not be tested, and WIC's scaler
// (IWICBitmapScaler) decodes the whole picture first.
loadresult decodejpeg(const unsigned char *data, std::size_t size, long long, long long, image &out,
                      std::string &why)
{
    return wicdecode(data, size, JPEG, "JPEG", out, why);
}

loadresult decodepng(const unsigned char *data, std::size_t size, long long, long long, image &out,
                     std::string &why)
{
    std::vector<unsigned char> picture;
    if (!withouttext(data, size, picture, why))
        return LOAD_FAILED;
    if (picture.empty())
        return wicdecode(data, size, PNG, "PNG", out, why);
    return wicdecode(picture.data(), picture.size(), PNG, "PNG", out, why);
}

loadresult decodebmp(const unsigned char *data, std::size_t size, long long, long long, image &out,
                     std::string &why)
{
    return wicdecode(data, size, BMP, "BMP", out, why);
}

void wicprepare()
{
    joinapartment();
    wicmake();
}
