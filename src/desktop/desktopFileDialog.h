#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QFileDialog;

// The desktop's own dialog for choosing one existing file, or where to save one: the platform's
// native dialog where the desktop offers one, else Qt's widget dialog, whose list lays its rows out
// apart and scrolls with the wheel (the QML dialog of Qt Quick Dialogs on this Qt does neither).
// Declared in QML like Qt Quick Dialogs' FileDialog: title, nameFilters, fileMode, open(),
// accepted() with selectedFile. It does not block the program: open() returns at once, the
// interface keeps running while it is shown, and the choice comes by accepted() or rejected().
class DesktopFileDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(
        QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(FileMode fileMode READ fileMode WRITE setFileMode NOTIFY fileModeChanged)
    Q_PROPERTY(QUrl selectedFile READ selectedFile WRITE setSelectedFile NOTIFY selectedFileChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)

public:
    enum FileMode {
        OpenFile, // one existing file
        SaveFile, // a file to write, existing or not
    };
    Q_ENUM(FileMode)

    explicit DesktopFileDialog(QObject *parent = nullptr);
    ~DesktopFileDialog() override;

    [[nodiscard]] QString title() const { return m_title; }
    void setTitle(const QString &title);
    [[nodiscard]] QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    [[nodiscard]] FileMode fileMode() const { return m_fileMode; }
    void setFileMode(FileMode mode);
    // The file last chosen; set before open(), the file the dialog starts at (in SaveFile mode
    // its name is proposed).
    [[nodiscard]] QUrl selectedFile() const { return m_selectedFile; }
    void setSelectedFile(const QUrl &file);
    [[nodiscard]] bool isVisible() const { return !m_dialog.isNull(); }

    // Shows the dialog in the folder of selectedFile (Pictures while there is none); a dialog
    // already shown is raised instead.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

signals:
    void titleChanged();
    void nameFiltersChanged();
    void fileModeChanged();
    void selectedFileChanged();
    void visibleChanged();
    void accepted();
    void rejected();

private:
    // The folder of selectedFile, else Pictures, else home: the first that exists.
    [[nodiscard]] QString startDirectory() const;
    // Deletes a shown dialog without reporting.
    void discardDialog();
    void finish(int result);
    void report(int result, const QString &chosen);

    QString m_title;
    QStringList m_nameFilters;
    FileMode m_fileMode = OpenFile;
    QUrl m_selectedFile;
    QPointer<QFileDialog> m_dialog;
};
