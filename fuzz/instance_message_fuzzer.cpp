// What any local process may send to the running window's socket, through the hand-over decoder
// and the link recognisers that pick the link among the arguments; the same bytes also as a
// dropped text/uri-list and as clipboard text.
#include "fuzz_check.h"

#include "bridge/instance_message.h"
#include "intake/link_offer.h"

#include <QByteArray>

namespace {

void CheckLink(const QString& text, std::string_view input) {
    const LinkTextKind kind = ClassifyLinkText(text);
    const QString link = HandedLink(text);
    FUZZ_CHECK((kind == LinkTextKind::kNone) == link.isEmpty(), input);
    if (!link.isEmpty()) {
        FUZZ_CHECK(link.size() <= kMaxLinkLength, input);
        FUZZ_CHECK(link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                       link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive),
                   input);
        for (const QChar c : link) {
            FUZZ_CHECK(!c.isSpace() && c.category() != QChar::Other_Control, input);
        }
    }
    // Only share links are offered from the clipboard.
    const QString offer = ClipboardLinkToOffer(text, {});
    FUZZ_CHECK(offer.isEmpty() || (kind == LinkTextKind::kShareLink && offer == link), input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const QByteArray bytes(input.data(), static_cast<qsizetype>(input.size()));
    const instance_message::Decoded decoded = instance_message::Decode(bytes);
    switch (decoded.status) {
    case instance_message::Status::kComplete: {
        FUZZ_CHECK(decoded.arguments.size() <= instance_message::kMaxArguments, input);
        // A valid frame is the only encoding of its arguments.
        FUZZ_CHECK(instance_message::Encode(decoded.arguments) == bytes, input);
        QStringList ignored;
        const QString link = LinkFromArguments(decoded.arguments, ignored);
        FUZZ_CHECK(link.isEmpty() || decoded.arguments.size() > ignored.size(), input);
        for (const QString& argument : decoded.arguments) {
            CheckLink(argument, input);
        }
        break;
    }
    case instance_message::Status::kInvalid:
        FUZZ_CHECK(!decoded.problem.isEmpty() && decoded.arguments.isEmpty(), input);
        break;
    case instance_message::Status::kIncomplete:
        FUZZ_CHECK(bytes.size() < instance_message::kMaxFrame, input);
        break;
    }
    CheckLink(QString::fromUtf8(bytes), input);
    const QString dropped = LinkFromUriList(bytes);
    FUZZ_CHECK(dropped.isEmpty() || !HandedLink(dropped).isEmpty(), input);
    return 0;
}
