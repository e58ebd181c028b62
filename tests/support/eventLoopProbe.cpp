#include "eventLoopProbe.h"

#include <QObject>
#include <QTimer>

bool eventLoopRanInside(const std::function<void()> &call)
{
    bool inside = true;
    bool ran = false;
    // Ends with this call, so a timer still pending never fires into the next.
    QObject probe;
    QTimer::singleShot(0, &probe, [&] { ran = ran || inside; });
    call();
    inside = false;
    return ran;
}
