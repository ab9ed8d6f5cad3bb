/*
 * Builds and checks the length-prefixed frame of arguments. Encode writes the magic, a big-endian
 * length and the NUL-terminated UTF-8 arguments, and refuses anything over the limits. Decode is
 * called again on the growing buffer of one connection. It answers incomplete until the whole
 * frame is there, and invalid as soon as the bytes can no longer become a valid frame.
 */
#include "bridge/instance_message.h"

#include <QStringDecoder>

namespace instance_message {

namespace {

// sizeof counts the literal's terminating NUL, which is not sent, so this is 4 for "PVX1".
constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;

Decoded Invalid(const char* problem) {
    Decoded decoded;
    decoded.status = Status::kInvalid;
    decoded.problem = QString::fromLatin1(problem);
    return decoded;
}

void AppendLength(QByteArray& frame, quint32 length) {
    // Most significant byte first: 300 becomes the bytes 0, 0, 1, 44.
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.append(static_cast<char>((length >> shift) & 0xff));
    }
}

quint32 ReadLength(const QByteArray& received) {
    quint32 length = 0;
    // Reads header bytes 4 to 7 as unsigned char, so a byte of 0x80 or more is not sign-extended
    // into the length.
    for (qsizetype i = kMagicSize; i < kHeaderSize; ++i) {
        length = (length << 8) | static_cast<unsigned char>(received[i]);
    }
    return length;
}

// Strict UTF-8: an invalid sequence (overlong form, surrogate, beyond U+10FFFF, cut short) is
// an error, and a byte-order mark stays part of the text.
bool DecodeUtf8(QByteArrayView bytes, QString& text) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

QByteArray Encode(const QStringList& arguments) {
    if (arguments.size() > kMaxArguments) {
        return {};
    }
    QByteArray payload;
    for (const QString& argument : arguments) {
        if (argument.contains(QChar(u'\0'))) {
            return {};
        }
        payload += argument.toUtf8();
        payload += '\0';
        // Checked after the terminator is added, so an 8192-byte payload is accepted and 8193
        // bytes are refused.
        if (payload.size() > kMaxPayload) {
            return {};
        }
    }
    QByteArray frame(kMagic, kMagicSize);
    AppendLength(frame, static_cast<quint32>(payload.size()));
    frame += payload;
    return frame;
}

Decoded Decode(const QByteArray& received) {
    // A wrong first byte already tells a stranger: no need to wait for the rest.
    const qsizetype magicSeen = std::min(received.size(), kMagicSize);
    if (QByteArrayView(received).first(magicSeen) != QByteArrayView(kMagic, magicSeen)) {
        return Invalid("not a hand-over message");
    }
    if (received.size() < kHeaderSize) {
        // A default Decoded, which reports kIncomplete.
        return {};
    }
    const quint32 length = ReadLength(received);
    // The length is checked before waiting for the payload, so a frame claiming more than
    // kMaxPayload is refused at once instead of being buffered.
    if (length > static_cast<quint32>(kMaxPayload)) {
        return Invalid("message too long");
    }
    const qsizetype frameSize = kHeaderSize + static_cast<qsizetype>(length);
    if (received.size() < frameSize) {
        return {};
    }
    if (received.size() > frameSize) {
        return Invalid("bytes after the message");
    }
    const QByteArrayView payload = QByteArrayView(received).sliced(kHeaderSize);
    // With the last byte a NUL, every indexOf below finds a terminator, so end is never -1. An
    // empty payload gives zero arguments and a complete frame.
    if (!payload.isEmpty() && payload.back() != '\0') {
        return Invalid("last argument not terminated");
    }
    Decoded decoded;
    qsizetype start = 0;
    while (start < payload.size()) {
        const qsizetype end = payload.indexOf('\0', start);
        // Checked before appending, so a seventeenth argument is refused. Empty arguments count
        // too: "a\0\0" gives "a" and "".
        if (decoded.arguments.size() == kMaxArguments) {
            return Invalid("too many arguments");
        }
        QString argument;
        if (!DecodeUtf8(payload.sliced(start, end - start), argument)) {
            return Invalid("argument not valid UTF-8");
        }
        decoded.arguments << argument;
        start = end + 1;
    }
    decoded.status = Status::kComplete;
    return decoded;
}

} // namespace instance_message
