/*
 * Reads Prometheus text back line by line and checks it. parse splits the text on line feeds,
 * keeps "# HELP" and "# TYPE" lines as metadata per family, skips other comment lines, and hands
 * each remaining line to readSample; familyOf then maps _bucket, _sum and _count names back to a
 * histogram or summary family already typed, so a TYPE line must come before those samples.
 * checkHistograms looks at each histogram as a whole only once every line has passed. The first
 * broken rule stops parsing and is left in error; value and named search whatever samples were
 * kept up to that point.
 */
#include "tests/http/exposition.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// A metric name starts with a letter, underscore or colon and may then contain digits too; head
// and meta both build on it.
const QString NamePattern = QStringLiteral("[a-zA-Z_:][a-zA-Z0-9_:]*");

std::optional<double> numberOf(const QString &text)
{
    if (text == QStringLiteral("+Inf"))
        return std::numeric_limits<double>::infinity();
    if (text == QStringLiteral("-Inf"))
        return -std::numeric_limits<double>::infinity();
    if (text == QStringLiteral("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// name{a="x",b="y"} value [timestamp]
bool readSample(const QString &line, Exposition::Sample &sample)
{
    static const QRegularExpression head(QStringLiteral("^(%1)").arg(NamePattern));
    const QRegularExpressionMatch name = head.match(line);
    if (!name.hasMatch())
        return false;
    sample.name = name.captured(1);
    // at is the index just past the name: for up{a="1"} 2 the name is "up" and at is 2, on the
    // brace.
    qsizetype at = name.capturedEnd();
    if (at < line.size() && line[at] == u'{') {
        ++at;
        // \G together with AnchorAtOffsetMatchOption makes the label name start exactly at at, not
        // somewhere later in the line. Label names, unlike metric names, may not contain a colon.
        static const QRegularExpression labelName(QStringLiteral("\\G([a-zA-Z_][a-zA-Z0-9_]*)=\""));
        // A comma after a value is stepped over but not required, so a="1"b="2" and a trailing
        // a="1",} are read as well.
        while (at < line.size() && line[at] != u'}') {
            const QRegularExpressionMatch label = labelName.match(line, at, QRegularExpression::NormalMatch,
                                                                  QRegularExpression::AnchorAtOffsetMatchOption);
            if (!label.hasMatch())
                return false;
            at = label.capturedEnd();
            QString value;
            // The value is read one character at a time up to the first unescaped quote; running
            // off the end means the value never closed, and the line is refused.
            for (;; ++at) {
                if (at >= line.size())
                    return false;
                const QChar c = line[at];
                if (c == u'"')
                    break;
                if (c == u'\\') {
                    if (++at >= line.size())
                        return false;
                    const QChar escaped = line[at];
                    if (escaped == u'n')
                        value += u'\n';
                    else if (escaped == u'\\' || escaped == u'"')
                        value += escaped;
                    else
                        return false;
                } else {
                    value += c;
                }
            }
            ++at;
            // A label name given twice refuses the sample.
            if (sample.labels.contains(label.captured(1)))
                return false;
            sample.labels.insert(label.captured(1), value);
            if (at < line.size() && line[at] == u',')
                ++at;
        }
        // Reaching the end without a closing brace fails; the increment then steps past the brace.
        if (at >= line.size())
            return false;
        ++at;
    }
    // Empty parts are skipped, so several spaces may separate the value from a timestamp. The line
    // needs one or two fields, such as "1" or "1 5"; a second field is allowed but not kept.
    const QStringList rest = line.mid(at).split(u' ', Qt::SkipEmptyParts);
    if (at >= line.size() || line[at] != u' ' || rest.isEmpty() || rest.size() > 2)
        return false;
    const std::optional<double> value = numberOf(rest[0]);
    if (!value)
        return false;
    sample.value = *value;
    return true;
}

QString familyOf(const QString &name, const QMap<QString, QString> &types)
{
    for (const char *suffix : {"_bucket", "_sum", "_count"}) {
        // When the name lacks the suffix, nothing is chopped and family equals name, which the
        // test below rejects. For types {"lat": "histogram"}, "lat_bucket" gives "lat", while
        // "x_count" of a counter stays "x_count".
        const QString family = name.chopped(name.endsWith(QLatin1String(suffix)) ? qstrlen(suffix) : 0);
        if (family != name && (types.value(family) == QStringLiteral("histogram")
                               || types.value(family) == QStringLiteral("summary")))
            return family;
    }
    return name;
}

// QMap iterates in key order, so the same labels written in any order give the same key. labels is
// taken by value, so removing le leaves the sample untouched, and every bucket of one series then
// shares a key.
QString seriesKey(const QString &name, QMap<QString, QString> labels, bool withoutLe = false)
{
    if (withoutLe)
        labels.remove(QStringLiteral("le"));
    QStringList parts{name};
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        parts << it.key() + u'=' + it.value();
    // The unit separator \x1f joins the parts.
    return parts.join(u'\x1f');
}

QString checkHistograms(const Exposition &exposition)
{
    for (auto type = exposition.types.cbegin(); type != exposition.types.cend(); ++type) {
        if (type.value() != QStringLiteral("histogram"))
            continue;
        const QString family = type.key();
        // Buckets of each series in the order written: their bounds rise, their counts never fall.
        QMap<QString, QList<std::pair<double, double>>> buckets;
        // Buckets are grouped per series in the order written; le goes through numberOf, so "+Inf"
        // becomes infinity.
        for (const auto &sample : exposition.named(family + QStringLiteral("_bucket"))) {
            const std::optional<double> bound = numberOf(sample.labels.value(QStringLiteral("le")));
            if (!bound)
                return QStringLiteral("%1: a bucket without a number in le").arg(family);
            buckets[seriesKey(family, sample.labels, true)].append({*bound, sample.value});
        }
        for (auto series = buckets.cbegin(); series != buckets.cend(); ++series) {
            const auto &list = series.value();
            for (qsizetype at = 1; at < list.size(); ++at) {
                // Bounds must rise strictly and counts may not fall: le 0.1 with 2, le 1 with 5,
                // +Inf with 5 passes, while le 1 followed by le 0.1 fails.
                if (list[at].first <= list[at - 1].first || list[at].second < list[at - 1].second)
                    return QStringLiteral("%1: buckets not cumulative").arg(family);
            }
            if (list.isEmpty() || !std::isinf(list.last().first))
                return QStringLiteral("%1: no +Inf bucket").arg(family);
        }
        for (const auto &count : exposition.named(family + QStringLiteral("_count"))) {
            const QString key = seriesKey(family, count.labels);
            // The key is built without le, matching the bucket key. Checking contains first keeps
            // last() on a non-empty list; the +Inf count must equal _count exactly.
            if (!buckets.contains(key) || buckets[key].last().second != count.value)
                return QStringLiteral("%1: _count is not the +Inf bucket").arg(family);
            // The optional is tested for presence, so a _sum of 0 still counts.
            if (!exposition.value(family + QStringLiteral("_sum"), count.labels))
                return QStringLiteral("%1: _count without _sum").arg(family);
        }
        // Each _count has already matched a distinct bucket series, because seen forbids
        // duplicates, so equal sizes mean every bucket series has its _count.
        if (exposition.named(family + QStringLiteral("_count")).size() != buckets.size())
            return QStringLiteral("%1: buckets without _count").arg(family);
    }
    return {};
}

} // namespace

Exposition Exposition::parse(const QByteArray &text)
{
    Exposition exposition;
    QSet<QString> seen;
    QSet<QString> familiesWithSamples;
    const QList<QByteArray> lines = text.split('\n');
    // Text ending in a line feed leaves a final empty element after split; the loop stops before
    // it rather than reading it as an empty line. Empty text fails here.
    if (!text.endsWith('\n')) {
        exposition.error = QStringLiteral("the text does not end with a line feed");
        return exposition;
    }
    // Only "# HELP" or "# TYPE" with single spaces counts as metadata; any other line starting
    // with # is skipped.
    static const QRegularExpression meta(QStringLiteral("^# (HELP|TYPE) (%1) (.*)$").arg(NamePattern));
    for (qsizetype number = 0; number + 1 < lines.size(); ++number) {
        const QString line = QString::fromUtf8(lines[number]);
        const auto fail = [&](const QString &why) {
            exposition.error = QStringLiteral("line %1: %2: %3").arg(number + 1).arg(why, line);
            return exposition;
        };
        if (line.startsWith(u'#')) {
            const QRegularExpressionMatch match = meta.match(line);
            if (!match.hasMatch())
                continue; // a plain comment
            const QString family = match.captured(2);
            QMap<QString, QString> &into = match.captured(1) == QStringLiteral("HELP") ? exposition.helps : exposition.types;
            if (into.contains(family))
                return fail(QStringLiteral("a second %1 line").arg(match.captured(1)));
            // Metadata for a family whose samples have already appeared fails.
            if (familiesWithSamples.contains(family))
                return fail(QStringLiteral("%1 after the family's samples").arg(match.captured(1)));
            static const QStringList types{QStringLiteral("counter"), QStringLiteral("gauge"), QStringLiteral("histogram"),
                                           QStringLiteral("summary"), QStringLiteral("untyped")};
            if (match.captured(1) == QStringLiteral("TYPE") && !types.contains(match.captured(3)))
                return fail(QStringLiteral("an unknown type"));
            into.insert(family, match.captured(3));
            continue;
        }
        // An empty line in the middle, as in "a 1\n\nb 2\n", fails.
        if (line.isEmpty())
            return fail(QStringLiteral("an empty line"));
        Sample sample;
        if (!readSample(line, sample))
            return fail(QStringLiteral("not a sample"));
        // Families resolve against only the TYPE lines read so far.
        const QString family = familyOf(sample.name, exposition.types);
        if (!exposition.types.contains(family) || !exposition.helps.contains(family))
            return fail(QStringLiteral("a sample without HELP and TYPE"));
        if (exposition.types.value(family) == QStringLiteral("counter") && !family.endsWith(QStringLiteral("_total")))
            return fail(QStringLiteral("a counter not named _total"));
        familiesWithSamples.insert(family);
        // The key keeps the suffix and every label, including le, so each bucket is its own
        // series.
        const QString key = seriesKey(sample.name, sample.labels);
        if (seen.contains(key))
            return fail(QStringLiteral("a series given twice"));
        seen.insert(key);
        exposition.samples.append(sample);
    }
    // This stays empty when every histogram passes.
    exposition.error = checkHistograms(exposition);
    return exposition;
}

// The label maps must be equal as a whole, so a subset never matches; the first sample found is
// returned.
std::optional<double> Exposition::value(const QString &name, const QMap<QString, QString> &labels) const
{
    for (const Sample &sample : samples) {
        if (sample.name == name && sample.labels == labels)
            return sample.value;
    }
    return std::nullopt;
}

// Samples are returned in the order written.
QList<Exposition::Sample> Exposition::named(const QString &name) const
{
    QList<Sample> found;
    for (const Sample &sample : samples) {
        if (sample.name == name)
            found.append(sample);
    }
    return found;
}
