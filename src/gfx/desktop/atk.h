// atk.h: the desktop window as screen readers read it, over AT-SPI2 (ATK and
// atk-bridge): an application named as the program, its frame named as the
// window's caption, and in it the parts the core describes (access.h): buttons
// for the pressable ones, labels for the rest, and a notification that says
// what announce gives. Everything ATK does runs on a GLib thread of its own,
// which starts only when an accessibility bus answers, assistive technology is
// asked for (a screen reader, or the desktop's setting) and NO_AT_BRIDGE is not
// set; until then, and without one, these only keep what they are told.
#pragma once

#include "access.h"

#include <string>
#include <vector>

// Window thread, once the window shows: the application's and the frame's
// names, and the bridge begun (off this thread) where an accessibility bus may
// answer: its address in the environment (AT_SPI_BUS_ADDRESS) or on the X
// display's root window (AT_SPI_BUS, where AT-SPI2's launcher puts it), or a
// session bus to ask (DBUS_SESSION_BUS_ADDRESS, or $XDG_RUNTIME_DIR/bus), where
// the bridge waits until the accessibility bus's status asks for it (IsEnabled
// or ScreenReaderEnabled). With none, nothing of GLib's or ATK's runs at all.
// display: the X display, or null.
void atkstart(const std::string &program, const std::string &caption, void *display);

// Window thread: where the drawing area is on the screen (its top-left corner),
// at which scale, and whether the window is the active one.
void atkwindow(int x, int y, int scale);
void atkactive(bool active);

// Game thread: the parts and the focus (accessible, backend.h); a sentence to say.
void atkparts(const std::vector<accesspart> &parts, int focus);
void atkannounce(const std::string &text);
