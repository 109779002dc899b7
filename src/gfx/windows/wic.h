// wic.h: what the Windows back end's window side asks of its picture side.
#pragma once

// Makes ready, on the calling thread, what every decode needs (WIC's factory
// and its decoders' classes), so that the first picture drawn does not wait for
// WIC's libraries to load: initwindow calls it while the window thread makes
// the window. A failure is kept, and told by the first decode.
void wicprepare();
