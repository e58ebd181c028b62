#pragma once

#include <QObject>
#include <QString>

// The desktop's clipboard for the interface: every copy button puts its text there through this.
// Published to QML as `clipboard`.
class Clipboard : public QObject
{
    Q_OBJECT

public:
    explicit Clipboard(QObject *parent = nullptr);

    [[nodiscard]] static Clipboard *getInstance();

    // Puts text on the clipboard; without a GUI application (no clipboard) it does nothing.
    Q_INVOKABLE void copyText(const QString &text);
};
