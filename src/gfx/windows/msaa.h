// msaa.h: the Windows window as screen readers read it: Microsoft Active
// Accessibility (MSAA) for the client area, whose children are the parts the
// core describes (access.h: push buttons for the pressable ones, static text
// for the rest), and UI Automation's notifications for the sentences, where the
// system has them. oleacc, ole32 and oleaut32 are loaded only once a reader
// asks for the window's object, so that a player without one pays nothing.
#pragma once

#include "access.h"

#include <windows.h>

#include <string>
#include <vector>

// Window thread: the answer to WM_GETOBJECT (0 for objects it does not give),
// for window w whose drawing area is shown at scale.
LRESULT msaaobject(HWND w, WPARAM wp, LPARAM lp);

// Window thread: where the window is, and at which scale its picture pixels show;
// whether it has the keyboard focus.
void msaawindow(HWND w, int scale);
void msaafocus(bool focused);

// Game thread: the parts and the focus (accessible, backend.h); a sentence to
// say (announcetext). Each tells the window thread, which raises the events.
void msaaparts(const std::vector<accesspart> &parts, int focus);
void msaaannounce(const std::string &text);

// Window thread, for the message msaaparts and msaaannounce post (MSAAEVENTS):
// raises the events for what changed since the last time.
constexpr UINT MSAAEVENTS = WM_APP + 1;
void msaaevents();
