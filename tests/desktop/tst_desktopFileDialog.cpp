// The file dialog of the interface is the desktop's own (Qt's widget dialog here), opened without
// blocking the window, offering only the files of its filters.

#include "desktopFileDialog.h"
#include "testMain.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestDesktopFileDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Where a desktop offers a native dialog, Qt would use it; the test drives Qt's own.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        for (const char *name : {"picture.png", "photo.JPG", "notes.txt", "script.sh"}) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void opensOverTheWindowWithoutBlocking();
    void offersOnlyTheFilesOfItsFilters();
    void choosingAFileAcceptsIt();
    void anAcceptedHandlerMaySpinAnEventLoop();
    void cancellingRejects();

private:
    static QFileDialog *shownDialog();
    // Puts the name in the dialog's file field and clicks Open. The name is set, not typed: the
    // field's completer pop-up could take a typed Return.
    static void choose(QFileDialog *dialog, const QString &name);

    QTemporaryDir m_dir;
};

QFileDialog *TestDesktopFileDialog::shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

void TestDesktopFileDialog::choose(QFileDialog *dialog, const QString &name)
{
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(field);
    field->setText(name);
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    QPushButton *openButton = buttons->button(QDialogButtonBox::Open);
    QVERIFY(openButton);
    QVERIFY(openButton->isEnabled());
    QTest::mouseClick(openButton, Qt::LeftButton);
}

void TestDesktopFileDialog::opensOverTheWindowWithoutBlocking()
{
    QQuickWindow window;
    window.show();
    QQuickItem page(window.contentItem());
    DesktopFileDialog chooser(&page);
    chooser.setTitle(QStringLiteral("Upload image"));
    QSignalSpy visible(&chooser, &DesktopFileDialog::visibleChanged);

    chooser.open(); // returns at once: the window keeps running
    QVERIFY(chooser.isVisible());
    QCOMPARE(visible.count(), 1);
    QFileDialog *dialog = shownDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Upload image"));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog->windowHandle()->transientParent(), &window);
    // No Pictures folder in this profile: the dialog starts at home with an empty name.
    QCOMPARE(dialog->directory(), QDir::home());
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QString());

    chooser.open(); // a second click raises the same dialog
    QCOMPARE(shownDialog(), dialog);
    chooser.close();
    QTRY_VERIFY(!shownDialog());
    QVERIFY(!chooser.isVisible());

    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QVERIFY(QDir().mkpath(pictures));
    chooser.open();
    QVERIFY(shownDialog());
    QCOMPARE(shownDialog()->directory(), QDir(pictures));
    chooser.close();
    QTRY_VERIFY(!shownDialog());
}

void TestDesktopFileDialog::offersOnlyTheFilesOfItsFilters()
{
    DesktopFileDialog chooser;
    chooser.setNameFilters({QStringLiteral("Image files (*.png *.jpg *.jpeg)")});
    chooser.open();
    QFileDialog *dialog = shownDialog();
    QVERIFY(dialog);
    dialog->setDirectory(m_dir.path());
    auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(list);
    const auto shown = [list] {
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            names.append(list->model()->index(row, 0, list->rootIndex()).data().toString());
        names.sort();
        return names;
    };
    QTRY_COMPARE(shown(),
                 QStringList({QStringLiteral("photo.JPG"), QStringLiteral("picture.png")}));
    chooser.close();
}

void TestDesktopFileDialog::choosingAFileAcceptsIt()
{
    DesktopFileDialog chooser;
    QSignalSpy accepted(&chooser, &DesktopFileDialog::accepted);
    QSignalSpy rejected(&chooser, &DesktopFileDialog::rejected);
    chooser.open();
    QFileDialog *dialog = shownDialog();
    QVERIFY(dialog);
    dialog->setDirectory(m_dir.path());
    choose(dialog, QStringLiteral("picture.png"));
    QTRY_COMPARE(accepted.count(), 1);
    QCOMPARE(rejected.count(), 0);
    QCOMPARE(chooser.selectedFile(),
             QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("picture.png"))));
    QVERIFY(!chooser.isVisible());

    // The next choice starts where the last one was made.
    chooser.open();
    QVERIFY(shownDialog());
    QCOMPARE(shownDialog()->directory().absolutePath(), QDir(m_dir.path()).absolutePath());
    chooser.close();
}

// The interface's handler converts the chosen image while the window paints, so it spins an event
// loop; the dialog deleted there must no longer be inside its own click.
void TestDesktopFileDialog::anAcceptedHandlerMaySpinAnEventLoop()
{
    DesktopFileDialog chooser;
    QPointer<QFileDialog> dialog;
    bool dialogGoneInHandler = false;
    connect(&chooser, &DesktopFileDialog::accepted, this, [&] {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        dialogGoneInHandler = dialog.isNull();
    });
    QSignalSpy accepted(&chooser, &DesktopFileDialog::accepted);
    chooser.open();
    dialog = shownDialog();
    QVERIFY(dialog);
    dialog->setDirectory(m_dir.path());
    choose(dialog, QStringLiteral("picture.png"));
    QTRY_COMPARE(accepted.count(), 1);
    QVERIFY(dialogGoneInHandler);
    QCOMPARE(chooser.selectedFile(),
             QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("picture.png"))));
}

void TestDesktopFileDialog::cancellingRejects()
{
    DesktopFileDialog chooser;
    QSignalSpy accepted(&chooser, &DesktopFileDialog::accepted);
    QSignalSpy rejected(&chooser, &DesktopFileDialog::rejected);
    chooser.open();
    QVERIFY(shownDialog());
    QTest::keyClick(shownDialog(), Qt::Key_Escape);
    QTRY_COMPARE(rejected.count(), 1);
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(chooser.selectedFile(), QUrl());
}

BRELVIX_TEST_GUI_MAIN(TestDesktopFileDialog)

#include "tst_desktopFileDialog.moc"
