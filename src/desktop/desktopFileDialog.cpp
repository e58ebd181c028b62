#include "desktopFileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The window the user works in: the focused one, else the interface's window shown.
QWindow *interfaceWindow()
{
    if (QWindow *focused = QGuiApplication::focusWindow())
        return focused;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const auto shown = std::find_if(windows.cbegin(), windows.cend(), [](QWindow *window) {
        return window->isVisible() && qobject_cast<QQuickWindow *>(window);
    });
    return shown == windows.cend() ? nullptr : *shown;
}

// The window of the QML item this dialog is declared in, so the dialog stays over it; for one that
// C++ owns, the window the user works in.
QWindow *windowOf(QObject *object)
{
    for (QObject *ancestor = object; ancestor; ancestor = ancestor->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(ancestor))
            return item->window();
        if (auto *window = qobject_cast<QWindow *>(ancestor))
            return window;
    }
    return interfaceWindow();
}

} // namespace

DesktopFileDialog::DesktopFileDialog(QObject *parent) : QObject(parent)
{
    // A dialog that C++ owns may outlive the application object, and a widget must not: one still
    // shown when the program quits goes with the event loop.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                &DesktopFileDialog::discardDialog);
}

DesktopFileDialog::~DesktopFileDialog()
{
    discardDialog();
}

void DesktopFileDialog::discardDialog()
{
    if (m_dialog) {
        m_dialog->disconnect(this);
        delete m_dialog;
    }
}

void DesktopFileDialog::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    if (m_dialog)
        m_dialog->setWindowTitle(title);
    emit titleChanged();
}

void DesktopFileDialog::setNameFilters(const QStringList &filters)
{
    if (filters == m_nameFilters)
        return;
    m_nameFilters = filters;
    if (m_dialog)
        m_dialog->setNameFilters(filters);
    emit nameFiltersChanged();
}

void DesktopFileDialog::setFileMode(FileMode mode)
{
    if (mode == m_fileMode)
        return;
    m_fileMode = mode;
    emit fileModeChanged();
}

void DesktopFileDialog::setSelectedFile(const QUrl &file)
{
    if (file == m_selectedFile)
        return;
    m_selectedFile = file;
    emit selectedFileChanged();
}

void DesktopFileDialog::open()
{
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    // Widgets need the program's QApplication; a host without one gets no dialog.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        emit rejected();
        return;
    }
    auto *dialog = new QFileDialog(nullptr, m_title, startDirectory());
    dialog->setObjectName(QStringLiteral("desktopFileDialog"));
    dialog->setNameFilters(m_nameFilters);
    if (m_fileMode == SaveFile) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(QFileInfo(m_selectedFile.toLocalFile()).fileName());
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    if (QWindow *window = windowOf(parent())) {
        dialog->winId();
        dialog->windowHandle()->setTransientParent(window);
        dialog->setWindowModality(Qt::WindowModal);
    }
    connect(dialog, &QFileDialog::finished, this, &DesktopFileDialog::finish);
    m_dialog = dialog;
    // open(), not exec(): the interface keeps running while the user chooses.
    dialog->open();
    emit visibleChanged();
}

QString DesktopFileDialog::startDirectory() const
{
    // A folder that does not exist would be taken for a file name in its parent.
    const QString selectedFolder = m_selectedFile.isLocalFile()
        ? QFileInfo(m_selectedFile.toLocalFile()).absolutePath()
        : QString();
    for (const QString &candidate :
         {selectedFolder, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return candidate;
    }
    return QDir::homePath();
}

void DesktopFileDialog::close()
{
    if (m_dialog)
        m_dialog->reject();
}

void DesktopFileDialog::finish(int result)
{
    QFileDialog *dialog = m_dialog;
    m_dialog = nullptr;
    const QString chosen = dialog ? dialog->selectedFiles().value(0) : QString();
    if (dialog)
        dialog->deleteLater();
    emit visibleChanged();
    // Reported a turn later: a handler may spin an event loop (the image reply is converted on a
    // worker while the window paints), which must not delete the dialog inside its own key press.
    QMetaObject::invokeMethod(
        this, [this, result, chosen] { report(result, chosen); }, Qt::QueuedConnection);
}

void DesktopFileDialog::report(int result, const QString &chosen)
{
    if (result != QDialog::Accepted || chosen.isEmpty()) {
        emit rejected();
        return;
    }
    setSelectedFile(QUrl::fromLocalFile(chosen));
    emit accepted();
}
