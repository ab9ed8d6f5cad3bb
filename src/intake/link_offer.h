#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

class QMimeData;

// Links that reach the main window other than through the Add button: a dropped or pasted
// text, a link handed over by a second start of the program, a link on the clipboard when the
// window gains the focus. These functions decide which texts are link addresses worth opening
// Add for; the add dialog itself still checks whatever it is given (link_confirm).

enum class LinkTextKind {
    kNone,         // not an address Add could open
    kShortAddress, // an http(s) address with a path, for the service to resolve
    kShareLink,    // http(s)://host[:port]/.../link/view/CODE
};

// The longest text taken for a link address.
inline constexpr qsizetype kMaxLinkLength = 2048;

// The kind of the text trimmed of white space: one http or https address (scheme compared
// without regard to case) with a host, a path, no white space or control character inside, at
// most kMaxLinkLength characters. A share link holds "/link/view/" before any query or fragment
// and a non-empty delivery code after its last "/" (link_confirm's SplitLinkAddress).
LinkTextKind ClassifyLinkText(const QString& text);

// The trimmed link of a text the user handed over on purpose (a drop, Ctrl+V, a command-line
// argument): a share link or a short address; empty for anything else.
QString HandedLink(const QString& text);

// The first line of a text/uri-list (comment lines skipped) that HandedLink takes.
QString LinkFromUriList(const QByteArray& uriList);

// A dropped or pasted item: its text/uri-list first, else its plain text.
QString LinkFromMimeData(const QMimeData* data);

// The link among a start's command-line arguments (its own, or those a second start handed
// over): the first one HandedLink takes. Every other argument is ignored; `ignored` gets one
// line per ignored argument saying why (never the argument itself: it may be anything).
QString LinkFromArguments(const QStringList& arguments, QStringList& ignored);

// The clipboard's offer when the window gains the focus: the trimmed text when it is a share
// link (short addresses are too common to pop a dialog for) that is not in `offered`; empty
// otherwise.
QString ClipboardLinkToOffer(const QString& clipboardText, const QSet<QString>& offered);

// The links offered so far, so that each distinct one is offered once: whatever Add was
// opened with, what was typed into it, the stored last link address.
class CLinkOffers {
public:
    static constexpr qsizetype kMaxRemembered = 256;

    // The link to offer for the clipboard's text, remembered as offered; empty when none.
    QString TakeClipboardOffer(const QString& clipboardText);
    void Remember(const QString& link);
    const QSet<QString>& Offered() const { return m_offered; }

private:
    QSet<QString> m_offered;
};
