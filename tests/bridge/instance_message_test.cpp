// The hand-over message between two starts of the program: what a second start sends, and
// what the running one makes of any bytes a local process may send it.
#include "bridge/instance_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using instance_message::Decode;
using instance_message::Encode;
using instance_message::Status;

// Builds a frame head by hand: the four magic bytes, then the payload length as a big-endian
// 32-bit number, so a length of 2 adds the bytes 0, 0, 0, 2.
QByteArray Header(quint32 length) {
    QByteArray header("PVX1");
    for (int shift = 24; shift >= 0; shift -= 8) {
        header.append(static_cast<char>((length >> shift) & 0xff));
    }
    return header;
}

// Wraps any payload in a whole frame, including payloads Encode would refuse.
QByteArray Frame(const QByteArray& payload) {
    return Header(static_cast<quint32>(payload.size())) + payload;
}

// Covers an empty list, a null string and text with spaces, a newline and non-ASCII characters.
TEST(InstanceMessageTest, ArgumentsSurviveTheRoundTrip) {
    const QStringList cases[] = {
        {},
        {QStringLiteral("https://host/link/view/ABC")},
        {QString(), QStringLiteral("--x"), QStringLiteral("链接 with spaces\nand a line")},
    };
    for (const QStringList& arguments : cases) {
        const QByteArray frame = Encode(arguments);
        ASSERT_FALSE(frame.isEmpty());
        const instance_message::Decoded decoded = Decode(frame);
        EXPECT_EQ(decoded.status, Status::kComplete) << decoded.problem.toStdString();
        EXPECT_EQ(decoded.arguments, arguments);
    }
}

// No strict prefix of a valid frame is refused, so a reader handed bytes in pieces keeps waiting
// instead of rejecting a message still arriving.
TEST(InstanceMessageTest, EveryShorterPrefixIsIncomplete) {
    const QByteArray frame =
        Encode({QStringLiteral("https://host/link/view/ABC"), QStringLiteral("Ünïcode")});
    for (qsizetype size = 0; size < frame.size(); ++size) {
        EXPECT_EQ(Decode(frame.left(size)).status, Status::kIncomplete) << size;
    }
}

TEST(InstanceMessageTest, EncodeRefusesWhatExceedsTheLimits) {
    QStringList many;
    for (int i = 0; i <= instance_message::kMaxArguments; ++i) {
        many << QStringLiteral("a");
    }
    EXPECT_TRUE(Encode(many).isEmpty());
    many.removeLast();
    EXPECT_FALSE(Encode(many).isEmpty());
    // Each argument costs a terminating zero byte, so kMaxPayload - 1 characters fill the payload
    // exactly and one more goes over; an embedded zero would split the argument and is refused.
    EXPECT_TRUE(Encode({QString(instance_message::kMaxPayload, u'x')}).isEmpty());
    EXPECT_FALSE(Encode({QString(instance_message::kMaxPayload - 1, u'x')}).isEmpty());
    EXPECT_TRUE(Encode({QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")}).isEmpty());
}

struct Malformed {
    const char* what;
    QByteArray bytes;
};

TEST(InstanceMessageTest, MalformedInputIsRefusedWithoutWaitingForMore) {
    // Seventeen terminated one-letter arguments, one more than the sixteen accepted in the next
    // test.
    QByteArray seventeen;
    for (int i = 0; i < 17; ++i) {
        seventeen += "a";
        seventeen += '\0';
    }
    // Even inputs as short as one byte come back invalid rather than incomplete once they cannot
    // begin a valid frame, and anything past the stated length, even a second whole frame, is
    // refused too.
    const std::vector<Malformed> cases = {
        {"another protocol", QByteArray("GET / HTTP/1.1\r\n\r\n")},
        {"wrong first byte", QByteArray("X")},
        {"wrong magic", QByteArray("PVX2") + QByteArray(4, '\0')},
        {"lower-case magic", QByteArray("pvx1") + QByteArray(4, '\0')},
        {"length above the cap", Header(instance_message::kMaxPayload + 1)},
        {"length of 4 GiB", Header(0xffffffffu)},
        {"bytes after the frame", Frame(QByteArray("a", 2)) + "b"},
        {"second frame behind the first", Frame(QByteArray()) + Frame(QByteArray())},
        {"unterminated argument", Frame(QByteArray("abc"))},
        {"too many arguments", Frame(seventeen)},
        {"cut-short UTF-8", Frame(QByteArray("\xe4\xb8", 2) + QByteArray(1, '\0'))},
        {"stray continuation byte", Frame(QByteArray("\x80", 1) + QByteArray(1, '\0'))},
        {"overlong slash", Frame(QByteArray("\xc0\xaf", 2) + QByteArray(1, '\0'))},
        {"UTF-16 surrogate", Frame(QByteArray("\xed\xa0\x80", 3) + QByteArray(1, '\0'))},
        {"beyond U+10FFFF", Frame(QByteArray("\xf4\x90\x80\x80", 4) + QByteArray(1, '\0'))},
        {"byte 0xff", Frame(QByteArray("https://h/\xff", 11) + QByteArray(1, '\0'))},
    };
    for (const Malformed& c : cases) {
        const instance_message::Decoded decoded = Decode(c.bytes);
        EXPECT_EQ(decoded.status, Status::kInvalid) << c.what;
        // A refused message yields no arguments at all, not the ones read before the fault.
        EXPECT_TRUE(decoded.arguments.isEmpty()) << c.what;
        EXPECT_FALSE(decoded.problem.isEmpty()) << c.what;
        // The log line says why, never what arrived.
        EXPECT_FALSE(decoded.problem.contains(QStringLiteral("GET"))) << c.what;
    }
}

TEST(InstanceMessageTest, EdgesOfTheLimitsAreAccepted) {
    QByteArray sixteen;
    for (int i = 0; i < 16; ++i) {
        sixteen += QByteArray(1, '\0');
    }
    // Sixteen empty arguments, each just a terminator, are the most accepted.
    EXPECT_EQ(Decode(Frame(sixteen)).arguments.size(), 16);
    QByteArray full(instance_message::kMaxPayload - 1, 'x');
    full += '\0';
    EXPECT_EQ(Decode(Frame(full)).status, Status::kComplete);
    // A byte-order mark stays in the text, where it keeps the argument from being a link.
    const instance_message::Decoded bom =
        Decode(Frame(QByteArray("\xef\xbb\xbfhttps://h/s/a", 16) + QByteArray(1, '\0')));
    ASSERT_EQ(bom.status, Status::kComplete);
    EXPECT_EQ(bom.arguments.value(0), QString(QChar(0xfeff)) + QStringLiteral("https://h/s/a"));
}

} // namespace
