// Which texts that reach the main window are link addresses Add is opened for: dropped and
// pasted items, command-line arguments, and the clipboard when the window gains the focus.
#include "intake/link_offer.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Kind: one row of the table below, a raw text paired with the classification ClassifyLinkText is
// expected to give it.
struct Kind {
    QString text;
    LinkTextKind kind;
};

// The rows show the rules. The scheme is compared without case but must be http or https, and a
// host is required. A share link's path ends in "/link/view/" plus a non-empty last segment, with
// no trailing slash, and may be followed by a query or fragment. Whitespace around the text is
// trimmed, but a leading byte-order mark, a control or zero-width character, or any other text
// around the link refuses it. Any other http(s) address with a path beyond "/" is a short address,
// even "/LINK/VIEW/" in capitals or the marker inside a query.
TEST(LinkOfferTest, ClassifiesLinkTexts) {
    const std::vector<Kind> cases = {
        {"https://box.example.com/link/view/AbC123", LinkTextKind::kShareLink},
        {"http://127.0.0.1:8080/link/view/demo2024", LinkTextKind::kShareLink},
        {"HTTPS://host/link/view/CODE", LinkTextKind::kShareLink},
        {"  https://host/link/view/CODE \n", LinkTextKind::kShareLink},
        {"https://host/link/view/CODE?lang=en", LinkTextKind::kShareLink},
        {"https://host/sub/link/view/CODE#top", LinkTextKind::kShareLink},
        {"https://host/s/demo", LinkTextKind::kShortAddress},
        {"https://host/LINK/VIEW/CODE", LinkTextKind::kShortAddress},
        {"https://host/s?x=/link/view/CODE", LinkTextKind::kShortAddress},
        {"https://host/link/view/", LinkTextKind::kNone},
        {"https://host/link/view/CODE/", LinkTextKind::kNone},
        {"https://host/", LinkTextKind::kNone},
        {"https://host", LinkTextKind::kNone},
        {"https://host?x=1", LinkTextKind::kNone},
        {"https:///link/view/CODE", LinkTextKind::kNone},
        {"://host/link/view/CODE", LinkTextKind::kNone},
        {"ftp://host/link/view/CODE", LinkTextKind::kNone},
        {"file:///home/me/link/view/CODE", LinkTextKind::kNone},
        {"javascript://host/link/view/CODE", LinkTextKind::kNone},
        {"host/link/view/CODE", LinkTextKind::kNone},
        {"see https://host/link/view/CODE", LinkTextKind::kNone},
        {"https://host/link/view/CODE password: x", LinkTextKind::kNone},
        {"https://host/link/view/A\nhttps://host/link/view/B", LinkTextKind::kNone},
        {"https://host/link/view/CO\u0007DE", LinkTextKind::kNone},
        {"https://host/link/view/CO\u200bDE", LinkTextKind::kNone},
        {QString(QChar(0xfeff)) + "https://host/link/view/CODE", LinkTextKind::kNone},
        {"", LinkTextKind::kNone},
        {"   ", LinkTextKind::kNone},
        {"Hello, world", LinkTextKind::kNone},
        {"https://host/link/view/" + QString(kMaxLinkLength, u'x'), LinkTextKind::kNone},
    };
    // The streamed text names the failing row, because EXPECT_EQ alone prints only the two enum
    // values.
    for (const Kind& c : cases) {
        EXPECT_EQ(ClassifyLinkText(c.text), c.kind) << c.text.toStdString();
    }
}

// HandedLink accepts both kinds and returns the trimmed text. Anything else gives an empty string,
// which callers read as "no link".
TEST(LinkOfferTest, HandedLinkTakesShareLinksAndShortAddressesTrimmed) {
    EXPECT_EQ(HandedLink(" https://h/link/view/C\t"), "https://h/link/view/C");
    EXPECT_EQ(HandedLink("https://h/s/abc"), "https://h/s/abc");
    EXPECT_EQ(HandedLink("not a link"), "");
}

// Only share links are offered from the clipboard. The text is trimmed before it is compared with
// the set of links already offered.
TEST(LinkOfferTest, ClipboardOffersEachNewShareLinkOnly) {
    const QSet<QString> none;
    EXPECT_EQ(ClipboardLinkToOffer(" https://h/link/view/C\n", none), "https://h/link/view/C");
    // Short addresses and other texts never pop a dialog by themselves.
    EXPECT_EQ(ClipboardLinkToOffer("https://h/s/abc", none), "");
    EXPECT_EQ(ClipboardLinkToOffer("some words", none), "");
    EXPECT_EQ(ClipboardLinkToOffer("", none), "");
    // The set holds trimmed links, so spaces around an offered link do not make it new.
    const QSet<QString> offered = {"https://h/link/view/C"};
    EXPECT_EQ(ClipboardLinkToOffer("https://h/link/view/C", offered), "");
    EXPECT_EQ(ClipboardLinkToOffer("  https://h/link/view/C  ", offered), "");
    // The comparison keeps case: a lowercase "c" is a different link from "C", so it is offered.
    EXPECT_EQ(ClipboardLinkToOffer("https://h/link/view/c", offered), "https://h/link/view/c");
}

// Remember records a link, trimmed, without offering it. TakeClipboardOffer returns a link only if
// it was never offered or remembered, and records it. "A" stays refused even after "B" came in
// between.
TEST(LinkOfferTest, MemoryOffersEachDistinctLinkOnce) {
    CLinkOffers offers;
    offers.Remember("https://h/link/view/Typed ");
    EXPECT_EQ(offers.TakeClipboardOffer("https://h/link/view/Typed"), "");
    EXPECT_EQ(offers.TakeClipboardOffer("https://h/link/view/A"), "https://h/link/view/A");
    EXPECT_EQ(offers.TakeClipboardOffer("https://h/link/view/A"), "");
    EXPECT_EQ(offers.TakeClipboardOffer("https://h/link/view/B"), "https://h/link/view/B");
    EXPECT_EQ(offers.TakeClipboardOffer("https://h/link/view/A"), "");
    // An empty text is not stored.
    offers.Remember("");
    EXPECT_FALSE(offers.Offered().contains(""));
    // It never grows without end.
    for (int i = 0; i < 1000; ++i) {
        // Remembering 1000 distinct links must leave the set no larger than kMaxRemembered.
        offers.Remember(QStringLiteral("https://h/link/view/%1").arg(i));
    }
    EXPECT_LE(offers.Offered().size(), CLinkOffers::kMaxRemembered);
}

// The input is in URI-list form, with CRLF line ends and "#" comment lines. Comments and file URLs
// are skipped, the first link line is returned, and later links are dropped. A list with no link,
// or an empty list, gives an empty string.
TEST(LinkOfferTest, UriListsTakeTheFirstLinkLine) {
    EXPECT_EQ(LinkFromUriList("# comment\r\nfile:///tmp/x\r\nhttps://h/link/view/C\r\n"
                              "https://h/link/view/D\r\n"),
              "https://h/link/view/C");
    EXPECT_EQ(LinkFromUriList("file:///tmp/x\r\n"), "");
    EXPECT_EQ(LinkFromUriList(""), "");
}

// A share link found among the URLs is returned as it is. Plain text is trimmed. Local file URLs
// give nothing, a null pointer gives an empty string, and non-link text gives an empty string.
TEST(LinkOfferTest, MimeDataOfDropsAndPastes) {
    QMimeData urls;
    urls.setUrls({QUrl("https://h/link/view/C")});
    EXPECT_EQ(LinkFromMimeData(&urls), "https://h/link/view/C");

    QMimeData text;
    text.setText("  https://h/link/view/T\n");
    EXPECT_EQ(LinkFromMimeData(&text), "https://h/link/view/T");

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
    EXPECT_EQ(LinkFromMimeData(&files), "");

    // A file among the URLs does not hide the plain text of the link.
    QMimeData both;
    both.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
    both.setText("https://h/s/short");
    // The URLs hold only a file, so the link comes from the text, and a short address is accepted
    // here.
    EXPECT_EQ(LinkFromMimeData(&both), "https://h/s/short");

    QMimeData words;
    words.setText("hello");
    EXPECT_EQ(LinkFromMimeData(&words), "");
    EXPECT_EQ(LinkFromMimeData(nullptr), "");
}

// The first link argument is returned, and every other argument gets a 1-based notice in
// `ignored`. Here "--verbose" is argument 1, the second link is 3 and the words are 4. The notices
// give positions but not the arguments' text, as the "secret" check shows. An empty list gives no
// link and no notices.
TEST(LinkOfferTest, ArgumentsGiveTheFirstLinkAndSayWhatWasIgnored) {
    QStringList ignored;
    EXPECT_EQ(LinkFromArguments(
                  {"--verbose", "https://h/link/view/A", "https://h/link/view/B", "secret words"},
                  ignored),
              "https://h/link/view/A");
    // ASSERT rather than EXPECT, so the indexing below never reads past the end.
    ASSERT_EQ(ignored.size(), 3);
    EXPECT_TRUE(ignored[0].startsWith("argument 1 ignored"));
    EXPECT_TRUE(ignored[1].startsWith("argument 3 ignored"));
    EXPECT_FALSE(ignored.join(' ').contains("secret"));
    ignored.clear();
    EXPECT_EQ(LinkFromArguments({}, ignored), "");
    EXPECT_TRUE(ignored.isEmpty());
}

} // namespace
