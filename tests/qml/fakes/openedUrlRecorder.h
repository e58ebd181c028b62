#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Records every URL handed to the desktop (QDesktopServices::openUrl, Qt.openUrlExternally)
// while it lives, instead of opening it: no test starts a browser or a mail program.
class OpenedUrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit OpenedUrlRecorder(QObject *parent = nullptr);
    ~OpenedUrlRecorder() override;

    [[nodiscard]] QStringList urls() const { return m_urls; }
    void clear();

signals:
    void urlsChanged();

private slots:
    void record(const QUrl &url);

private:
    QStringList m_urls;
};
