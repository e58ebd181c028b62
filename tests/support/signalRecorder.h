#pragma once

#include <QObject>
#include <QStringList>

// Records every signal a QObject emits, in order: "name", or "name:text" for a signal whose one
// argument is a QString, or whose QString is followed only by the int "request" it answers (the
// number is left out). Only the signals the object's own classes declare are recorded.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    explicit SignalRecorder(QObject *target);

    [[nodiscard]] const QStringList &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private slots:
    void record();
    void recordText(const QString &text);

private:
    [[nodiscard]] QString senderSignalName() const;

    QStringList m_entries;
};
