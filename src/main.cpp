/*
 * Sets the organization and application names, then exits with 0 without entering an event loop.
 */
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("brelvix"));
    QCoreApplication::setApplicationName(QStringLiteral("brelvix"));
    return 0;
}
