// Every link of the README and of the pages in docs/ to a page of this tree, or to a heading of
// one, leads somewhere: the page is there, and a heading of it gives the anchor, made from the
// heading's text as GitHub makes it. Links to other sites are left alone.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString SourceDir = QStringLiteral(KLV_SOURCE_DIR);

QString textOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// GitHub's anchor of a heading: lower case, every character but letters, digits, "_", "-" and
// spaces dropped, spaces made "-"; a repeated heading takes "-1", "-2", ...
QSet<QString> anchorsOf(const QString &path)
{
    QSet<QString> anchors;
    QHash<QString, int> seen;
    bool inCode = false;
    static const QRegularExpression heading(QStringLiteral("^#{1,6} (.*)$"));
    for (const QString &line : textOf(path).split(u'\n')) {
        if (line.startsWith(QStringLiteral("```"))) {
            inCode = !inCode;
            continue;
        }
        const QRegularExpressionMatch match = heading.match(line);
        if (inCode || !match.hasMatch())
            continue;
        QString anchor;
        for (const QChar c : match.captured(1).trimmed().toLower()) {
            if (c.isLetterOrNumber() || c == u'_' || c == u'-')
                anchor += c;
            else if (c == u' ')
                anchor += u'-';
        }
        const int times = seen[anchor]++;
        anchors.insert(times == 0 ? anchor : anchor + u'-' + QString::number(times));
    }
    return anchors;
}

QStringList pages()
{
    QStringList pages{QStringLiteral("README.md")};
    const QDir docs(SourceDir + QStringLiteral("/docs"));
    for (const QString &name : docs.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        pages << QStringLiteral("docs/") + name;
    return pages;
}

} // namespace

class TestLinks : public QObject
{
    Q_OBJECT

private slots:
    void linkLeadsSomewhere_data();
    void linkLeadsSomewhere();
};

void TestLinks::linkLeadsSomewhere_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("target");
    static const QRegularExpression link(QStringLiteral("\\]\\(([^)\\s]+)\\)"));
    static const QRegularExpression otherSite(QStringLiteral("^[a-z]+:"));
    for (const QString &page : pages()) {
        for (const QRegularExpressionMatch &match : link.globalMatch(textOf(SourceDir + u'/' + page))) {
            const QString target = match.captured(1);
            if (!otherSite.match(target).hasMatch())
                QTest::newRow(qPrintable(page + u' ' + target)) << page << target;
        }
    }
}

void TestLinks::linkLeadsSomewhere()
{
    QFETCH(QString, page);
    QFETCH(QString, target);
    const qsizetype hash = target.indexOf(u'#');
    const QString file = hash < 0 ? target : target.left(hash);
    const QString pagePath = SourceDir + u'/' + page;
    const QString path = file.isEmpty() ? pagePath : QFileInfo(pagePath).dir().filePath(file);
    QVERIFY2(QFileInfo::exists(path), qPrintable(QStringLiteral("no such page: ") + path));
    if (hash >= 0)
        QVERIFY2(anchorsOf(path).contains(target.mid(hash + 1)),
                 qPrintable(QStringLiteral("no heading for the anchor in ") + path));
}

QTEST_MAIN(TestLinks)
#include "tst_links.moc"
