#include "buttonKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>

namespace {

bool isPressKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && modifiers == Qt::NoModifier;
}

bool isFocusedButton(const QObject *object)
{
    const auto *item = qobject_cast<const QQuickItem *>(object);
    return item && item->inherits("QQuickAbstractButton") && item->hasActiveFocus()
        && item->isEnabled();
}

class ReturnAsSpace : public QObject
{
public:
    using QObject::QObject;

protected:
    // The key reaches the focused item first; there it becomes the Space the button knows, down
    // and up, so the button shows itself pressed and clicks on the release.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (!isPressKey(key) || !isFocusedButton(watched))
            return false;
        QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                        key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(watched, &space);
        key->accept();
        return true;
    }
};

} // namespace

namespace ButtonKeys {

void install(QQmlEngine *engine)
{
    if (engine->findChild<ReturnAsSpace *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    QCoreApplication::instance()->installEventFilter(new ReturnAsSpace(engine));
}

} // namespace ButtonKeys
