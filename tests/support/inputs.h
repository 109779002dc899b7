// inputs.h: the input record (presses.h) as the tests use it: emptied, as a
// program finds it when it starts.
#pragma once

// Empties the record and forgets everything it learnt: no press or key waits,
// none came before (no run of quick presses goes on), the arrivals count is 0,
// the program has not asked for keys, the rule for quick presses is 500 ms
// and 4 pixels. For a case that needs the record as a program starts with it.
void resetinput();
