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
    QTimer::singleShot(0, &filter, [&act] {
        act();
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
    });
    QCoreApplication::exec();
    QCoreApplication::instance()->removeEventFilter(&filter);
    return filter.seen;
}
