// headless.h: the headless back end, as its caller (the tests) sees it. The
// window is a record of what initwindow asked for; the screen is a copy of the
// picture, made when the caller plays the window thread (headlessshow); presses
// and keys are put in by the caller with recordpress and recordkey (presses.h),
// in picture pixels, as a window thread puts them; files are read from disk;
// the texts are from the catalogue named in HOPSWAP_CATALOGUE (English without).
// A back end for tests, and the smallest example of backend.h: not a build.
#pragma once

#include "backend.h"

#include <cstdint>
#include <string>
#include <vector>

// The window initwindow opened; null before it did.
const windowspec *headlesswindow();

// The next openwindow fails, with why as its reason.
void headlessrefuse(const std::string &why);

// How many times the core has asked for the picture to be shown.
int headlessrequests();

// Does what a window thread does on a repaint request: takes it, then copies
// the drawing area of the picture to the screen.
void headlessshow();

// The screen: the drawing area as the last headlessshow copied it, row by row.
std::vector<std::uint32_t> headlessscreen();

// Every box shown so far, as "title: text".
std::vector<std::string> headlessalerts();

// Every text given to announce so far, in order.
std::vector<std::string> headlessannounced();

// The parts of the window as the core last told them (accessible, backend.h),
// and the focused one.
std::vector<accesspart> headlessparts(int &focus);
