// The key sequences a terminal's decoder learns from its terminfo entry.
#pragma once

#include "platform/key_decoder.h"
#include "platform/terminfo.h"

namespace vwk {

// True when Shift+F1..F10 arrive as the strings of F11..F20 (rxvt, the Linux
// console), so that CSI 23~ and 24~ mean Shift+F1 and Shift+F2; false where
// shifted keys carry a modifier parameter (xterm and its kin), so that those
// two are F11 and F12. Without a terminfo entry the type's name decides.
bool ShiftedFunctionKeysAreHigherKeys(const TerminalCaps& caps, const char* term);

// Teaches the decoder the terminal's own sequences: the keys of
// TerminfoKeyTable(), and F11/F12 as the PC's F11/F12 (which the programs
// ignore) where they cannot be shifted F1/F2.
void LearnTerminalKeys(KeyDecoder& decoder, const TerminalCaps& caps, const char* term);

}  // namespace vwk
