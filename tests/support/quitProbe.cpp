#include "quitProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace {

class QuitFilter : public QObject
{
public:
    bool seen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit)
            seen = true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool asksToQuit(const std::function<void()> &act)
{
    QuitFilter filter;
    QCoreApplication::instance()->installEventFilter(&filter);
    // Owned here, so an end that act's own quit made unnecessary cannot fire in a later probe.
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &filter, [] { QCoreApplication::exit(1); });
    QTimer::singleShot(0, &filter, [&act, &end] {
        act();
        end.start(0);
    });
    QCoreApplication::exec();
    QCoreApplication::instance()->removeEventFilter(&filter);
    return filter.seen;
}
