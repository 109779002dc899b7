// inputs.cpp: the input record as the tests use it (inputs.h).
#include "inputs.h"

#include "inputrecord.h"

void resetinput()
{
    std::lock_guard<std::mutex> hold(inputmutex);
    input = inputrecord();
}
