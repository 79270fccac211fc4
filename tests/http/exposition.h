#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Prometheus' text exposition format read back, as a scraper reads it, with the rules a scraper
// relies on checked: HELP and TYPE once per family and before its samples, every sample of a
// family that has them, names and labels well formed, no series twice, and each histogram's
// buckets cumulative up to "+Inf", which equals its _count.
struct Exposition
{
    struct Sample
    {
        QString name; // as written, with _bucket, _sum or _count
        QMap<QString, QString> labels;
        double value = 0;
    };

    QMap<QString, QString> types; // family -> counter, gauge, histogram, ...
    QMap<QString, QString> helps;
    QList<Sample> samples;
    QString error; // the first rule broken, with its line; empty when none

    static Exposition parse(const QByteArray &text);

    // The value of the one sample with this name and these labels (all of them); nullopt when
    // there is none.
    std::optional<double> value(const QString &name, const QMap<QString, QString> &labels = {}) const;
    // The samples of this name, whatever their labels.
    QList<Sample> named(const QString &name) const;
};
