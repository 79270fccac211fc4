// A unit written as JSON by the one writer that /api/units, the web remote and klv640ctl share.
#include "link/protocol/unitjson.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace protocol;

// Q_DECLARE_METATYPE lets both types be table columns and be read back with QFETCH.
Q_DECLARE_METATYPE(protocol::UnitJsonState)
Q_DECLARE_METATYPE(protocol::LevelsForm)

class TestUnitJson : public QObject
{
    Q_OBJECT

private slots:
    void written_data();
    void written();
    void keepsOtherFields();
};

void TestUnitJson::written_data()
{
    QTest::addColumn<UnitJsonState>("unit");
    QTest::addColumn<LevelsForm>("form");
    QTest::addColumn<QByteArray>("json");

    // The first member is true for a unit that is up. The levels are six optional positions, and
    // the empty sixth one here is written as null.
    const UnitJsonState remote{true, Mode::Remote, {0, 12, 18, 51, 52, std::nullopt}};
    // nlohmann::json keeps object keys in a sorted map, so dump() writes them alphabetically, and
    // each expected text must list them that way.
    QTest::newRow("positions") << remote << LevelsForm::Positions
                               << QByteArray(R"({"levels":[0,12,18,51,52,null],"mode":"remote"})");
    // In described form each channel carries its number from 1, a fixed name, the level text, the
    // same text with " dB" (but "Off" alone), and the position. An empty position makes db, level
    // and position all null.
    QTest::newRow("described")
        << remote << LevelsForm::Described
        << QByteArray(R"({"levels":[)"
                      R"({"channel":1,"db":"12 dB","level":"12","name":"Input1","position":0},)"
                      R"({"channel":2,"db":"0 dB","level":"0","name":"Input2","position":12},)"
                      R"({"channel":3,"db":"-6 dB","level":"-6","name":"Input3","position":18},)"
                      R"({"channel":4,"db":"-39 dB","level":"-39","name":"Input4","position":51},)"
                      R"({"channel":5,"db":"Off","level":"Off","name":"Input5","position":52},)"
                      R"({"channel":6,"db":null,"level":null,"name":"Output","position":null}],"mode":"remote"})");

    const UnitJsonState local{true, Mode::Local, {52, 52, 52, 52, 52, 52}};
    QTest::newRow("local") << local << LevelsForm::Positions
                           << QByteArray(R"({"levels":[52,52,52,52,52,52],"mode":"local"})");
    // An unknown mode is written as null while the levels still go out.
    const UnitJsonState modeNotYetKnown{true, std::nullopt, {1, 2, 3, 4, 5, 6}};
    QTest::newRow("mode not known yet") << modeNotYetKnown << LevelsForm::Positions
                                        << QByteArray(R"({"levels":[1,2,3,4,5,6],"mode":null})");

    // A unit that is not up: what is kept of it is not the unit's own now.
    const UnitJsonState down{false, Mode::Remote, {0, 12, 18, 51, 52, 3}};
    // Down, the levels and the mode are all null whatever the state holds, including the Remote
    // mode and the position 3 given here.
    QTest::newRow("down, positions") << down << LevelsForm::Positions
                                     << QByteArray(R"({"levels":[null,null,null,null,null,null],"mode":null})");
    // The six described entries are built in a loop with commas between them, each with its name
    // and every value field null.
    const QByteArray downDescribed = [] {
        QByteArray levels;
        const char *names[] = {"Input1", "Input2", "Input3", "Input4", "Input5", "Output"};
        for (int channel = 1; channel <= 6; ++channel)
            levels += (channel > 1 ? "," : "") + QByteArray(R"({"channel":)") + QByteArray::number(channel)
                      + R"(,"db":null,"level":null,"name":")" + names[channel - 1] + R"(","position":null})";
        return R"({"levels":[)" + levels + R"(],"mode":null})";
    }();
    QTest::newRow("down, described") << down << LevelsForm::Described << downDescribed;
}

void TestUnitJson::written()
{
    QFETCH(UnitJsonState, unit);
    QFETCH(LevelsForm, form);
    QFETCH(QByteArray, json);
    nlohmann::json object = nlohmann::json::object();
    // writeUnitJson adds to the object it is handed, which keepsOtherFields relies on.
    writeUnitJson(object, unit, form);
    QCOMPARE(QByteArray::fromStdString(object.dump()), json);
}

void TestUnitJson::keepsOtherFields()
{
    // The caller's own fields (a name, an address) stay beside the unit's state.
    nlohmann::json object = {{"name", "Desk"}, {"up", true}};
    // An empty levels list still writes six nulls. The caller's "name" and "up" sort after
    // "levels" and "mode".
    writeUnitJson(object, {true, Mode::Local, {}}, LevelsForm::Positions);
    QCOMPARE(QByteArray::fromStdString(object.dump()),
             QByteArray(R"({"levels":[null,null,null,null,null,null],"mode":"local","name":"Desk","up":true})"));
}

QTEST_APPLESS_MAIN(TestUnitJson)
#include "tst_unitjson.moc"
