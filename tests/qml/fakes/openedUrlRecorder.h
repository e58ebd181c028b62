#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Records every URL handed to the desktop (DesktopOpener, QDesktopServices::openUrl,
// Qt.openUrlExternally) while it lives, instead of opening it: no test starts a browser or a mail
// program. The desktop opens every address unless a test says it cannot (no browser).
class OpenedUrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit OpenedUrlRecorder(QObject *parent = nullptr);
    ~OpenedUrlRecorder() override;

    [[nodiscard]] QStringList urls() const { return m_urls; }
    void clear();

    // Whether DesktopOpener's launches succeed; true until a test says otherwise.
    [[nodiscard]] bool desktopOpens() const { return m_desktopOpens; }
    void setDesktopOpens(bool opens) { m_desktopOpens = opens; }

signals:
    void urlsChanged();

private slots:
    void record(const QUrl &url);

private:
    QStringList m_urls;
    bool m_desktopOpens = true;
};
