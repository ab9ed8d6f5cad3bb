/*
 * Lists a share link's contents through the engine bridge, a page at a time. ListPagesUntil
 * follows one folder's metadata URL and appends pages until a short page, a stop request, a
 * repeated page or the item limit. CTreeWalk walks the whole tree by link path. It puts each
 * folder's children in that folder and a flat copy of every item in allItems, with one shared
 * status and a CFolderWalkGuard bounding depth and item count. CGetMetaAction lists one folder in
 * Run and posts the result to its receiver; StartFolderListing hands one to the bridge's pool and
 * starts it.
 */
#include "intake/link_listing.h"

#include "bridge/post_targets.h"
#include "intake/link_retry.h"
#include "intake/local_names.h"

#include "base/folder_walk_guard.h"
#include "base/message_texts.h"

#include <functional>

namespace {

QString FirstItemPath(const LinkItem& page) {
    // An empty page yields an empty path, which still goes through CFolderPages::Accept like any
    // other.
    return page.children.empty() ? QString() : page.children.front().path;
}

// A walk that repeats itself or has no end.
void SetEndless(BridgeStatus& status) {
    status.code = engine_code::kEndlessListing;
    status.message = QString::fromStdString(GetErrorText(engine_code::kEndlessListing));
}

// ListFolderPages with a way out between pages for a thread asked to stop.
void ListPagesUntil(CEngineBridge& bridge, const QString& metadataUrl, LinkItem& target,
                    BridgeStatus& status, const std::atomic<bool>* stop) {
    CFolderPages pages;
    std::int64_t offset = 0;
    for (;;) {
        const std::optional<QString> reply = bridge.GetJsonPage(metadataUrl, offset, status, stop);
        // The bridge has set the status for a failed request; what was appended so far stays in
        // the target.
        if (!reply) {
            return;
        }
        // A page that is no listing leaves `page` empty: a short page, the last one.
        LinkItem page;
        ParseListing(*reply, page);
        const auto count = static_cast<std::int64_t>(page.children.size());
        // A page whose first path CFolderPages refuses is taken as the listing repeating itself.
        if (!pages.Accept(FirstItemPath(page).toStdString()) ||
            target.children.size() + page.children.size() > CFolderWalkGuard::kMaxItems) {
            SetEndless(status);
            return;
        }
        target.children.insert(target.children.end(),
                               std::make_move_iterator(page.children.begin()),
                               std::make_move_iterator(page.children.end()));
        // A page shorter than kListingPageSize is the last; when the item count is an exact
        // multiple of the page size, one more request returns a short (possibly empty) page that
        // ends the loop.
        if (count < kListingPageSize || (stop != nullptr && stop->load())) {
            return;
        }
        // The offset advances by the items received, not by the page size.
        offset += count;
    }
}

class CTreeWalk {
public:
    CTreeWalk(CEngineBridge& bridge, const QString& serviceAddress, const QString& token,
              LinkItem& allItems, BridgeStatus& status, const std::atomic<bool>* stop,
              const LinkRetryPolicy* retry)
        : m_bridge(bridge), m_serviceAddress(serviceAddress), m_token(token), m_allItems(allItems),
          m_status(status), m_stop(stop), m_retry(retry) {}

    void ListFolder(const QString& linkPath, LinkItem& folder, int depth = 0) {
        // Too deep, or a path seen before: the whole walk ends, and this folder is marked with the
        // endless-listing code.
        if (!m_guard.EnterFolder(linkPath.toStdString(), depth)) {
            End();
            folder.listError = engine_code::kEndlessListing;
            return;
        }
        CFolderPages pages;
        LinkItem page;
        std::int64_t offset = 0;
        bool whole = false;
        bool parsed = RequestPage(linkPath, offset, page);
        // A failed sub-folder leaves its status behind; the next page request here replaces it.
        while (parsed && m_status.code == 0 && !m_ended) {
            if (!pages.Accept(FirstItemPath(page).toStdString()) ||
                !m_guard.AddItems(page.children.size())) {
                End();
                break;
            }
            // The index where this page's items begin in allItems lets each sub-folder's listError
            // reach its flat copy at first + at; an index is kept rather than a reference because
            // push_back may reallocate.
            const std::size_t first = m_allItems.children.size();
            for (const LinkItem& child : page.children) {
                folder.children.push_back(child);
                m_allItems.children.push_back(child);
            }
            for (std::size_t at = 0; at < page.children.size(); ++at) {
                const LinkItem& child = page.children[at];
                // A folder whose name is no plain name would be listed as its parent again (an
                // empty name) or somewhere else; it is listed but not entered.
                if (child.isFolder && IsPlainName(child.Name()) && !Stopped() && !m_ended) {
                    LinkItem below;
                    ListFolder(linkPath + u'/' + child.Name(), below, depth + 1);
                    m_allItems.children[first + at].listError = below.listError;
                }
            }
            const auto count = static_cast<std::int64_t>(page.children.size());
            if (count < kListingPageSize || Stopped() || m_ended) {
                // Only a short last page reached with no stop and no end counts as a complete
                // listing.
                whole = count < kListingPageSize && !Stopped() && !m_ended;
                break;
            }
            offset += count;
            parsed = RequestPage(linkPath, offset, page);
        }
        // The folder's own members come from the last page parsed; if the first request failed,
        // `page` is empty and so are they.
        LinkItem members = page.WithoutChildren();
        members.children = std::move(folder.children);
        if (!whole) {
            // A failed request gives its own code; an unparsable page, a stop or an end with
            // status 0 gives kUnusableReply.
            members.listError = m_status.code != 0 ? m_status.code : service_code::kUnusableReply;
        }
        folder = std::move(members);
    }

private:
    bool Stopped() const { return m_stop != nullptr && m_stop->load(); }

    // The walk repeats itself or has no end: it stops with what it found, and the status says
    // so whatever requests follow.
    void End() {
        m_ended = true;
        SetEndless(m_status);
    }

    // Sets the shared status either way; false when the request failed or the page is no listing
    // (`page` then keeps the previous page).
    bool RequestPage(const QString& linkPath, std::int64_t offset, LinkItem& page) {
        std::optional<QString> reply;
        if (!RequestWithRetry(m_retry, m_status, [&](BridgeStatus& attempt) {
                reply = m_bridge.GetDeliveryMetadata(m_serviceAddress, linkPath, m_token, offset,
                                                     attempt, m_stop);
                return reply.has_value();
            })) {
            return false;
        }
        // Clearing the status on success keeps an earlier sub-folder's failure from ending this
        // folder's loop.
        m_status = BridgeStatus();
        return ParseListing(*reply, page);
    }

    CEngineBridge& m_bridge;
    const QString& m_serviceAddress;
    const QString& m_token;
    LinkItem& m_allItems;
    BridgeStatus& m_status;
    const std::atomic<bool>* m_stop;
    const LinkRetryPolicy* m_retry;
    CFolderWalkGuard m_guard;
    bool m_ended = false;
};

} // namespace

QString AppendToken(const QString& metadataUrl, const QString& token) {
    if (token.isEmpty() || metadataUrl.contains(QLatin1String("token="))) {
        return metadataUrl;
    }
    // "u?a=1" with token "t" becomes "u?a=1&token=t", and "u" becomes "u?token=t"; an empty token
    // or a URL already holding "token=" is returned unchanged.
    const QLatin1String joint(metadataUrl.contains(u'?') ? "&token=" : "?token=");
    return metadataUrl + joint + token;
}

void ListFolderPages(CEngineBridge& bridge, const QString& metadataUrl, LinkItem& target,
                     BridgeStatus& status) {
    ListPagesUntil(bridge, metadataUrl, target, status, nullptr);
}

void ListLinkTree(CEngineBridge& bridge, const QString& serviceAddress, const QString& deliveryCode,
                  const QString& token, LinkItem& root, LinkItem& allItems, BridgeStatus& status,
                  const std::atomic<bool>* stop, const LinkRetryPolicy* retry) {
    // The root is reset and listed under the delivery code as its path; allItems is not cleared,
    // so items are appended to whatever it holds.
    root = LinkItem();
    CTreeWalk(bridge, serviceAddress, token, allItems, status, stop, retry)
        .ListFolder(deliveryCode, root);
}

void StartFolderListing(CEngineBridge& bridge, const LinkItem& folder, QObject* receiver,
                        const QString& token) {
    auto action = std::make_unique<CGetMetaAction>(bridge.TransMgr(), folder, receiver, token);
    // The raw pointer is taken before ownership moves into the pool, so the action can still be
    // started after Add.
    CGetMetaAction* started = action.get();
    bridge.Pool().Add(std::move(action));
    started->Start(0);
}

CGetMetaAction::CGetMetaAction(CTovuTransMgr* mgr, const LinkItem& folder, QObject* receiver,
                               QString token)
    : m_bridge(mgr), m_token(std::move(token)), m_metadataUrl(folder.metadataUrl),
      m_folder(folder.WithoutChildren()), m_receiver(post_targets::Current(receiver)) {}

CGetMetaAction::~CGetMetaAction() {
    // Stops the listing before this class's members go away, since Run reads them on the worker's
    // thread.
    StopForDestruction();
}

void CGetMetaAction::Run(std::int32_t) {
    auto result = std::make_unique<ListResult>();
    result->folder = m_folder;
    BridgeStatus status;
    // Without a metadata URL, the reply of GetDeliveryMetadata is not parsed; only its status
    // reaches the result.
    if (!m_metadataUrl.isEmpty()) {
        ListPagesUntil(m_bridge, AppendToken(m_metadataUrl, m_token), result->folder, status,
                       StopFlag());
    } else {
        m_bridge.GetDeliveryMetadata(m_serviceAddress, m_linkPath, m_token, 0, status, StopFlag());
    }
    // Asked to stop (the pool is shutting down): a cut-short listing must not pass for a whole one.
    if (IsStopRequested()) {
        return;
    }
    result->errorCode = status.code;
    result->errorMessage = status.message;
    // The result goes to the receiver as an event, so it is read on the receiver's thread and not
    // on this one.
    post_targets::Post(
        m_receiver, std::make_unique<CListResultEvent>(std::move(result), /*fromTreeWalk=*/false));
}
