// srs-compile: turns a rule-set source list into a sing-box binary rule-set file (.srs).

#include "sourceList.h"
#include "srsEncoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {

// Returns the exit status, so main can report a failure and leave in one statement.
int fail(const QString &message)
{
    std::fprintf(stderr, "srs-compile: %s\n", qPrintable(message));
    return 1;
}

} // namespace

// Arguments are checked, and the source is read and encoded, before the output is opened. An error
// in any of these steps therefore leaves an existing output file as it was.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("srs-compile"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Compiles a rule-set source list into a sing-box binary rule-set file."));
    parser.addHelpOption();
    const QCommandLineOption versionOption(
        QStringLiteral("format-version"),
        QStringLiteral("Version byte of the file: 1 (sing-box 1.8 and later, the default) or 2 "
                       "(sing-box 1.10 and later, smaller domain lists)."),
        QStringLiteral("n"), QString::number(Srs::LegacyVersion));
    parser.addOption(versionOption);
    parser.addPositionalArgument(
        QStringLiteral("source"),
        QStringLiteral("Source list: KIND:VALUE lines (domain, domain_suffix, domain_keyword, "
                       "domain_regex) or one IP network per line; # starts a comment."));
    parser.addPositionalArgument(QStringLiteral("output"),
                                 QStringLiteral("The .srs file to write."));
    // Ends the program itself for --help and for unknown options.
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 2)
        return fail(QStringLiteral("expected a source list and an output file (see --help)"));
    // toInt yields 0 for text that is no number; the flag tells the two apart.
    bool versionIsNumber = false;
    const int version = parser.value(versionOption).toInt(&versionIsNumber);
    if (!versionIsNumber || version < Srs::LegacyVersion || version > Srs::NewestVersion)
        return fail(QStringLiteral("--format-version must be 1 or 2"));

    const QString sourcePath = arguments.at(0);
    const QString outputPath = arguments.at(1);
    QFile sourceFile(sourcePath);
    if (!sourceFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(sourcePath, sourceFile.errorString()));

    // Parsing reports no errors of its own. A bad value shows up in the encoder's result, which is
    // why the message names the source path.
    const Srs::Result<QByteArray> file =
        Srs::encodeFile(Srs::parseSourceList(sourceFile.readAll()), version);
    if (!file.ok())
        return fail(QStringLiteral("%1: %2").arg(sourcePath, file.error));

    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // does not leave a half-written rule set behind.
    QSaveFile output(outputPath);
    // The order counts: commit is reached only after the whole content was accepted, and a short
    // write is treated as a failure.
    if (!output.open(QIODevice::WriteOnly) || output.write(file.value) != file.value.size()
        || !output.commit())
        return fail(QStringLiteral("%1: %2").arg(outputPath, output.errorString()));
    return 0;
}
