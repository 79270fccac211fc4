/*
 * Builds the benchmark's show as one JSON object and writes it: one unit per host, named by its
 * position from 1, four scenes, and a cue list that names each scene once, in order.
 */
#include "benchmarks/benchshow.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool writeBenchShow(const QString &path, const QStringList &hosts)
{
    QJsonArray units;
    for (qsizetype i = 0; i < hosts.size(); ++i)
        units.append(QJsonObject{{"name", QStringLiteral("Stage %1").arg(i + 1)}, {"host", hosts[i]}});
    QJsonArray scenes;
    QJsonArray cues;
    for (int scene = 1; scene <= 4; ++scene) {
        QJsonObject levels;
        for (qsizetype i = 0; i < hosts.size(); ++i) {
            // Scene n puts five levels of each unit at 10 × n (scene 3: 30) and the sixth at 6, so
            // each scene moves the faders from the one before.
            const int position = 10 * scene;
            levels.insert(QStringLiteral("Stage %1").arg(i + 1),
                          QJsonObject{{"levels", QJsonArray{position, position, position, position, position, 6}}});
        }
        const QString name = QStringLiteral("Scene %1").arg(scene);
        scenes.append(QJsonObject{{"name", name}, {"fade", 2.5}, {"units", levels}});
        cues.append(name);
    }
    const QJsonObject show{{"format", "klv640-show"}, {"version", 1}, {"units", units}, {"scenes", scenes}, {"cues", cues}};
    QFile file(path);
    // False if the file cannot be opened, nothing is written, or the flush fails.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(QJsonDocument(show).toJson()) > 0 && file.flush();
}
