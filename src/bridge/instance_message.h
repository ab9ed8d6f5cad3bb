#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The message a second start of the program sends to the running one over the local socket
// (app/single_instance): its command-line arguments. The receiver trusts nothing in it: the
// size is capped, the frame must be exact and every argument valid UTF-8.
//
// Frame: the 4 bytes "PVX1", the payload's length as 4 bytes big-endian, then the payload:
// each argument in UTF-8 followed by one NUL byte (no arguments: an empty payload). The
// receiver answers a complete, valid frame with the 7 bytes "PVX1-OK" and closes.
namespace instance_message {

inline constexpr char kMagic[] = "PVX1";
inline constexpr qsizetype kHeaderSize = 8;
inline constexpr qsizetype kMaxPayload = 8192;
inline constexpr qsizetype kMaxFrame = kHeaderSize + kMaxPayload;
inline constexpr int kMaxArguments = 16;
inline constexpr char kAck[] = "PVX1-OK";

// The frame of `arguments`; empty when they exceed the limits (more than kMaxArguments, a
// payload above kMaxPayload) or an argument holds a NUL character.
QByteArray Encode(const QStringList& arguments);

enum class Status {
    kIncomplete, // a valid beginning: wait for more bytes
    kComplete,   // exactly one valid frame: `arguments` holds it
    kInvalid,    // never a valid frame, whatever follows: `problem` says why
};

struct Decoded {
    Status status = Status::kIncomplete;
    QStringList arguments;
    QString problem; // for the log; never the received bytes themselves
};

// Reads what has arrived so far on one connection.
Decoded Decode(const QByteArray& received);

} // namespace instance_message
