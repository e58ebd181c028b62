#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QFileDialog;

// The desktop's own dialog for choosing one existing file: the platform's native dialog where the
// desktop offers one, else Qt's widget dialog, whose list lays its rows out apart and scrolls with
// the wheel (the QML dialog of Qt Quick Dialogs on this Qt does neither). Declared in QML like Qt
// Quick Dialogs' FileDialog: title, nameFilters, open(), accepted() with selectedFile. It does not
// block the window: the interface keeps running while it is open.
class DesktopFileDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(
        QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(QUrl selectedFile READ selectedFile NOTIFY selectedFileChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)

public:
    explicit DesktopFileDialog(QObject *parent = nullptr);
    ~DesktopFileDialog() override;

    [[nodiscard]] QString title() const { return m_title; }
    void setTitle(const QString &title);
    [[nodiscard]] QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    [[nodiscard]] QUrl selectedFile() const { return m_selectedFile; }
    [[nodiscard]] bool isVisible() const { return !m_dialog.isNull(); }

    // Shows the dialog in the folder of the last chosen file (Pictures the first time); a dialog
    // already shown is raised instead.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

signals:
    void titleChanged();
    void nameFiltersChanged();
    void selectedFileChanged();
    void visibleChanged();
    void accepted();
    void rejected();

private:
    // The folder of the last chosen file, else Pictures, else home: the first that exists.
    [[nodiscard]] QString startDirectory() const;
    void finish(int result);
    void report(int result, const QString &chosen);

    QString m_title;
    QStringList m_nameFilters;
    QUrl m_selectedFile;
    QString m_directory;
    QPointer<QFileDialog> m_dialog;
};
