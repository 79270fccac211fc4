#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sim {

// Cuts what the controller sends into command lines and update frames.
//
// Commands are text lines ending in CR LF. An update starts, at the beginning of a line, with a
// 26-byte header frame: one that begins with "VEK", or 26 zero bytes (what a controller sends
// before any header line was kept). Then come 26-byte record frames until a record of type 1
// (end of file) or until the stream pauses; then commands again.
class InputFramer
{
public:
    // A command line longer than this cannot be one; the unit skips it instead of hoarding bytes.
    static constexpr qsizetype MaxLineLength = 64;

    struct Piece
    {
        enum class Kind {
            CommandLine, // bytes: the line without CR LF
            HeaderFrame, // bytes: the 26 bytes of the header frame
            RecordFrame, // bytes: the 26 bytes of one record frame
            UpdateEnded, // note: why it ended
            Incomplete,  // bytes: the start of a record frame that never got its 26 bytes
            Skipped,     // bytes: what was thrown away; note: why
        };

        Kind kind;
        QByteArray bytes;
        QString note;
    };

    QList<Piece> feed(const QByteArray &bytes);
    // No bytes have come for a while: an update in progress is over.
    QList<Piece> streamPaused();
    // The connection has ended: an update in progress is over, a partial line is dropped.
    QList<Piece> connectionClosed();

    bool receivingUpdate() const { return m_stage != Stage::Commands; }

private:
    enum class Stage { Commands, Header, Records };

    // Each returns false when the buffer holds too little to decide.
    bool takeCommandInput(QList<Piece> &pieces);
    bool takeHeaderFrame(QList<Piece> &pieces);
    bool takeRecordFrame(QList<Piece> &pieces);
    void endUpdate(QList<Piece> &pieces, const QString &why);

    Stage m_stage = Stage::Commands;
    QByteArray m_buffer;
};

} // namespace sim
