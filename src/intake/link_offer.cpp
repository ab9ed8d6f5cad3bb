/*
 * Decides whether a text is a link address worth opening Add for, and finds such a link in dropped
 * or pasted data, in command-line arguments or on the clipboard. ClassifyLinkText is the one test.
 * HandedLink lets through share links and short addresses, ClipboardLinkToOffer only share links,
 * and every other function trims or filters its input and then defers to one of them. CLinkOffers
 * keeps the links already offered, so the clipboard check offers each distinct link once, and it
 * empties that set when the set is full.
 */
#include "intake/link_offer.h"

#include "intake/link_confirm.h"

#include <QList>
#include <QMimeData>

namespace {

constexpr QLatin1String kSchemeMark("://");
constexpr QLatin1String kShareLinkPath("/link/view/");

// Each UTF-16 unit is tested on its own, so a character stored as a surrogate pair also makes the
// text fail.
bool HasNoSpaceOrControl(const QString& text) {
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format || c.isNonCharacter() || c.isSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

LinkTextKind ClassifyLinkText(const QString& text) {
    const QString link = text.trimmed();
    // These checks run on the trimmed text, so white space around the link is allowed but white
    // space inside it is not.
    if (link.isEmpty() || link.size() > kMaxLinkLength || !HasNoSpaceOrControl(link)) {
        return LinkTextKind::kNone;
    }
    const qsizetype mark = link.indexOf(kSchemeMark);
    const QString scheme = link.left(mark).toLower();
    // indexOf gives -1 when there is no "://", and left(-1) is the whole text. `mark <= 0`
    // therefore refuses both a text without a scheme mark and one that starts with "://". A scheme
    // such as "ftp" is refused too.
    if (mark <= 0 || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return LinkTextKind::kNone;
    }
    // The same split the add dialog makes: no service address means no path after the host.
    const LinkParts parts = SplitLinkAddress(link);
    if (parts.serviceAddress.size() <= mark + kSchemeMark.size()) {
        return LinkTextKind::kNone;
    }
    qsizetype end = 0;
    // The scan stops at the first '?' or '#', so a "/link/view/" that appears only in a query or
    // fragment does not make a share link.
    while (end < link.size() && link[end] != u'?' && link[end] != u'#') {
        ++end;
    }
    // The path is whatever follows the service address, up to the query or fragment.
    const QString path = link.left(end).mid(parts.serviceAddress.size());
    if (path.contains(kShareLinkPath)) {
        return parts.deliveryCode.isEmpty() ? LinkTextKind::kNone : LinkTextKind::kShareLink;
    }
    // A short address needs something to resolve: a path beyond the bare "/".
    return path.size() > 1 ? LinkTextKind::kShortAddress : LinkTextKind::kNone;
}

QString HandedLink(const QString& text) {
    return ClassifyLinkText(text) == LinkTextKind::kNone ? QString() : text.trimmed();
}

QString LinkFromUriList(const QByteArray& uriList) {
    // Lists longer than 16 × 2048 = 32768 bytes are refused before they are decoded.
    if (uriList.size() > 16 * kMaxLinkLength) {
        return {};
    }
    const QString text = QString::fromUtf8(uriList);
    for (const QString& line : text.split(u'\n')) {
        // Trimming also drops the '\r' of CRLF lines. Empty lines fail in HandedLink and are
        // passed over.
        const QString entry = line.trimmed();
        if (entry.startsWith(u'#')) {
            continue;
        }
        if (QString link = HandedLink(entry); !link.isEmpty()) {
            return link;
        }
    }
    return {};
}

QString LinkFromMimeData(const QMimeData* data) {
    if (data == nullptr) {
        return {};
    }
    const QString uriList = QStringLiteral("text/uri-list");
    // The URI list is tried first. Only when it yields no link does the plain text get a chance.
    if (data->hasFormat(uriList)) {
        if (QString link = LinkFromUriList(data->data(uriList)); !link.isEmpty()) {
            return link;
        }
    }
    return data->hasText() ? HandedLink(data->text()) : QString();
}

QString LinkFromArguments(const QStringList& arguments, QStringList& ignored) {
    QString link;
    // The loop visits every argument, even after a link is found, so each extra argument gets its
    // own line in `ignored`. Numbering starts at 1.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString candidate = HandedLink(arguments[i]);
        if (candidate.isEmpty()) {
            ignored << QStringLiteral("argument %1 ignored: not a link address (%2 characters)")
                           .arg(i + 1)
                           .arg(arguments[i].size());
        } else if (!link.isEmpty()) {
            ignored << QStringLiteral("argument %1 ignored: one link at a time").arg(i + 1);
        } else {
            link = candidate;
        }
    }
    return link;
}

QString ClipboardLinkToOffer(const QString& clipboardText, const QSet<QString>& offered) {
    // Only share links are offered here.
    if (ClassifyLinkText(clipboardText) != LinkTextKind::kShareLink) {
        return {};
    }
    const QString link = clipboardText.trimmed();
    return offered.contains(link) ? QString() : link;
}

QString CLinkOffers::TakeClipboardOffer(const QString& clipboardText) {
    // When there is no offer, `link` is empty and Remember returns without storing anything.
    QString link = ClipboardLinkToOffer(clipboardText, m_offered);
    Remember(link);
    return link;
}

void CLinkOffers::Remember(const QString& link) {
    const QString trimmed = link.trimmed();
    // An empty text is not stored, and neither is one longer than kMaxLinkLength.
    if (trimmed.isEmpty() || trimmed.size() > kMaxLinkLength) {
        return;
    }
    // A long session forgets everything at once rather than growing without end: at worst a
    // link still on the clipboard is offered once more.
    if (m_offered.size() >= kMaxRemembered) {
        m_offered.clear();
    }
    m_offered.insert(trimmed);
}
