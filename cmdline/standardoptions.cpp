/*
 * Sets up the --help and --version options every program shares, and turns a failed parse into a
 * message that names an unknown option as it was typed.
 */
#include "cmdline/standardoptions.h"

namespace cmdline {

namespace {

// "-platform", "--bogus=1": the name without its dashes and value.
QString optionName(const QString &argument)
{
    // "--bogus=1" drops two dashes to "bogus=1" and is cut at "=" to "bogus"; without "=", indexOf
    // gives -1 and left() keeps the whole name.
    QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
    return name.left(name.indexOf(u'='));
}

} // namespace

StandardOptions addStandardOptions(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    StandardOptions options{
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")),
        QCommandLineOption(QStringLiteral("version"), QStringLiteral("Show the program's name and version.")),
    };
    parser.addOption(options.help);
    parser.addOption(options.version);
    return options;
}

QString parseError(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    // Errors other than unknown options keep the parser's own text.
    if (unknown.isEmpty())
        return parser.errorText();
    // The parser keeps names without their dashes; the person typed them with.
    for (const QString &argument : arguments.mid(1)) {
        // Arguments after "--" are not options, so the search stops there.
        if (argument == QStringLiteral("--"))
            break;
        if (argument.startsWith(u'-') && optionName(argument) == unknown.first())
            return QStringLiteral("unknown option: %1").arg(argument.left(argument.indexOf(u'=')));
    }
    // When no typed argument matches, the bare name is used.
    return QStringLiteral("unknown option: %1").arg(unknown.first());
}

} // namespace cmdline
