/*
 * Splits the bytes a controller sends into pieces: command lines ended by CR LF, and updates made
 * of one header frame followed by fixed-size record frames. Bytes gather in m_buffer across feed
 * calls. m_stage moves from Commands to Header to Records, and back to Commands on an end-of-file
 * record. streamPaused and connectionClosed end an update early, reporting any leftover bytes, and
 * over-long or unended lines come out as Skipped pieces.
 */
#include "sim/unit/inputframer.h"

#include "sim/unit/unitlimits.h"

namespace sim {

namespace {

const QByteArray HeaderMark = QByteArrayLiteral("VEK");
const QByteArray LineEnd = QByteArrayLiteral("\r\n");

constexpr char EndOfFileRecordType = 1;
constexpr qsizetype RecordTypeIndex = 3;

enum class HeaderStart { No, Maybe, Yes };

// Whether the buffer, at the start of a line, begins a header frame.
HeaderStart headerStart(const QByteArray &buffer)
{
    if (buffer.startsWith(HeaderMark))
        return HeaderStart::Yes;
    if (buffer.size() < HeaderMark.size() && HeaderMark.startsWith(buffer))
        return HeaderStart::Maybe;
    if (buffer.startsWith('\0')) {
        // Only the first FrameSize bytes are examined; a non-zero byte among them means No.
        const qsizetype seen = std::min(buffer.size(), FrameSize);
        for (qsizetype i = 0; i < seen; ++i) {
            if (buffer[i] != '\0')
                return HeaderStart::No;
        }
        return seen == FrameSize ? HeaderStart::Yes : HeaderStart::Maybe;
    }
    return HeaderStart::No;
}

} // namespace

QList<InputFramer::Piece> InputFramer::feed(const QByteArray &bytes)
{
    m_buffer += bytes;
    QList<Piece> pieces;
    // One call can produce several lines and frames; a stage switch counts as progress without
    // taking bytes, so the loop runs again in the new stage.
    for (;;) {
        bool progressed = false;
        switch (m_stage) {
        case Stage::Commands: progressed = takeCommandInput(pieces); break;
        case Stage::Header: progressed = takeHeaderFrame(pieces); break;
        case Stage::Records: progressed = takeRecordFrame(pieces); break;
        }
        if (!progressed || m_buffer.isEmpty())
            return pieces;
    }
}

QList<InputFramer::Piece> InputFramer::streamPaused()
{
    QList<Piece> pieces;
    // Only an update in progress is ended; partial command text stays buffered for the next feed.
    if (receivingUpdate())
        endUpdate(pieces, QStringLiteral("stream paused"));
    return pieces;
}

QList<InputFramer::Piece> InputFramer::connectionClosed()
{
    QList<Piece> pieces;
    if (receivingUpdate()) {
        endUpdate(pieces, QStringLiteral("connection closed"));
    } else if (!m_buffer.isEmpty()) {
        pieces.append({Piece::Kind::Skipped, m_buffer, QStringLiteral("line without CR LF at connection end")});
        m_buffer.clear();
    }
    return pieces;
}

bool InputFramer::takeCommandInput(QList<Piece> &pieces)
{
    switch (headerStart(m_buffer)) {
    case HeaderStart::Yes:
        m_stage = Stage::Header;
        return true;
    case HeaderStart::Maybe:
        return false;
    case HeaderStart::No:
        break;
    }

    const qsizetype end = m_buffer.indexOf(LineEnd);
    if (end < 0) {
        // While a line is still within MaxLineLength it may yet get its CR LF, so nothing is
        // taken.
        if (m_buffer.size() <= MaxLineLength)
            return false;
        // Keep a trailing CR: its LF may be on the way.
        const qsizetype keep = m_buffer.endsWith('\r') ? 1 : 0;
        // For instance, MaxLineLength plus one bytes ending in CR gives MaxLineLength skipped
        // bytes, with the CR kept as the new buffer.
        pieces.append({Piece::Kind::Skipped, m_buffer.first(m_buffer.size() - keep),
                       QStringLiteral("no CR LF within %1 bytes").arg(MaxLineLength)});
        m_buffer.remove(0, m_buffer.size() - keep);
        return true;
    }

    const QByteArray line = m_buffer.first(end);
    m_buffer.remove(0, end + LineEnd.size());
    // A line that did end in CR LF but is too long is still skipped, and reported with its CR LF.
    if (line.size() > MaxLineLength)
        pieces.append({Piece::Kind::Skipped, line + LineEnd,
                       QStringLiteral("line longer than %1 bytes").arg(MaxLineLength)});
    else
        pieces.append({Piece::Kind::CommandLine, line, {}});
    return true;
}

bool InputFramer::takeHeaderFrame(QList<Piece> &pieces)
{
    if (m_buffer.size() < FrameSize)
        return false;
    pieces.append({Piece::Kind::HeaderFrame, m_buffer.first(FrameSize), {}});
    m_buffer.remove(0, FrameSize);
    m_stage = Stage::Records;
    return true;
}

bool InputFramer::takeRecordFrame(QList<Piece> &pieces)
{
    if (m_buffer.size() < FrameSize)
        return false;
    const QByteArray frame = m_buffer.first(FrameSize);
    m_buffer.remove(0, FrameSize);
    pieces.append({Piece::Kind::RecordFrame, frame, {}});
    // The fourth byte of the frame is taken as the record type; an end-of-file record ends the
    // update, so bytes after it in the same feed are read as commands.
    if (frame[RecordTypeIndex] == EndOfFileRecordType) {
        pieces.append({Piece::Kind::UpdateEnded, {}, QStringLiteral("end-of-file record")});
        m_stage = Stage::Commands;
    }
    return true;
}

void InputFramer::endUpdate(QList<Piece> &pieces, const QString &why)
{
    // Any leftover shorter than a frame is reported as Incomplete before UpdateEnded, in that
    // order.
    if (!m_buffer.isEmpty()) {
        pieces.append({Piece::Kind::Incomplete, m_buffer,
                       QStringLiteral("incomplete frame of %1 bytes").arg(m_buffer.size())});
        m_buffer.clear();
    }
    pieces.append({Piece::Kind::UpdateEnded, {}, why});
    m_stage = Stage::Commands;
}

} // namespace sim
