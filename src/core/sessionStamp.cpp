#include "sessionStamp.h"

namespace {
// Every object of the program lives on the GUI thread, so a plain counter serves.
quint64 generation = 0;
} // namespace

quint64 SessionStamp::currentGeneration()
{
    return generation;
}

void SessionStamp::advance()
{
    ++generation;
}
