/*
 * Opens a share link through the transfer manager and lists the files below its root item.
 * OpenLink authenticates to get a token, then reads the root item's metadata and checks its name.
 * ListLinkFiles gives the root alone when it is a file. Otherwise AddFiles walks the folders depth
 * first, reading each folder's children page by page through ReadPage and ReadAnswer. Every file
 * is recorded with its tokened download URL and a path made of checked names below the root's
 * name. One CFolderWalkGuard covers the whole walk and one CFolderPages covers each folder, and
 * either can end a listing as endless.
 */
#include "link_listing.h"

#include "base/folder_walk_guard.h"
#include "base/message_texts.h"
#include "net/service_request.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <string_view>

namespace {

// The service sends the children of a folder in pages of 100; a shorter page is the last one.
constexpr std::size_t kPageSize = 100;

// One segment that stays inside the folder it is joined to.
bool IsPlainName(std::string_view name) {
    // Empty names, ".", ".." and any name holding a slash, backslash or NUL are refused. The
    // explicit length 3 keeps the NUL in the set, since the literal would otherwise end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The token is joined as the URL's only query part, "?token=", for both folder listings and file
// downloads.
std::string WithToken(const std::string& url, const std::string& token) {
    return url + "?token=" + token;
}

// The transfer manager's answer to a listing request, read into `page`.
bool ReadAnswer(CTovuTransMgr& mgr, char* body, int code, char* message, DeliveryListing& page,
                FetchFailure& failure) {
    // Both texts are taken before the code is checked, so they are taken on the failure paths as
    // well.
    const std::string text = TakeText(mgr, body);
    const std::string messageText = TakeText(mgr, message);
    if (code != 0) {
        // The service's own message is preferred. Only when it is empty does the engine's text for
        // the code stand in.
        failure = {code, messageText.empty() ? GetErrorText(code) : messageText};
        return false;
    }
    rapidjson::Document document;
    if (!ParseReply(text, document) || !document.IsObject()) {
        failure = {service_code::kUnusableReply, "the listing is not a JSON object"};
        return false;
    }
    ReadListing(document, page);
    return true;
}

bool ReadPage(CTovuTransMgr& mgr, const std::string& url, std::size_t offset, DeliveryListing& page,
              FetchFailure& failure) {
    int code = 0;
    char* message = nullptr;
    // offset is the index of the first child wanted, so successive calls read 0, 100, 200 and so
    // on.
    char* body = mgr.GetJsonPage(url.c_str(), &code, &message, static_cast<std::int64_t>(offset));
    return ReadAnswer(mgr, body, code, message, page, failure);
}

bool FailEndless(FetchFailure& failure) {
    failure = {engine_code::kEndlessListing, GetErrorText(engine_code::kEndlessListing)};
    return false;
}

bool AddFiles(CTovuTransMgr& mgr, const std::string& token, const DeliveryMetadata& folder,
              const std::string& prefix, int depth, CFolderWalkGuard& guard,
              std::vector<LinkFile>& files, FetchFailure& failure) {
    const std::string url = WithToken(folder.metadataUrl, token);
    // Every folder URL and its depth pass through the one guard shared by the whole walk. A
    // refusal ends the listing with the endless-listing failure rather than reading the folder.
    if (!guard.EnterFolder(url, depth)) {
        return FailEndless(failure);
    }
    CFolderPages pages;
    for (std::size_t offset = 0;;) {
        DeliveryListing page;
        if (!ReadPage(mgr, url, offset, page, failure)) {
            return false;
        }
        // Each page is judged by its first child's path, or an empty string for an empty page. The
        // guard also counts items across the whole walk, so a listing that keeps growing is
        // stopped too.
        if (!pages.Accept(page.children.empty() ? std::string() : page.children.front().path) ||
            !guard.AddItems(page.children.size())) {
            return FailEndless(failure);
        }
        for (const DeliveryMetadata& child : page.children) {
            const std::string name = ItemName(child);
            // The name is checked before it is joined, so every recorded path stays below the
            // root's folder; one bad name fails the whole listing.
            if (!IsPlainName(name)) {
                failure = {engine_code::kInvalidNameFromServer,
                           "the link holds an item named \"" + name + "\" below " + prefix};
                return false;
            }
            const std::string path = prefix + "/" + name;
            if (!child.isFolder) {
                files.push_back({WithToken(child.downloadUrl, token), path});
            } else if (!AddFiles(mgr, token, child, path, depth + 1, guard, files, failure)) {
                return false;
            }
        }
        // Only a short page ends a folder. With 250 children, pages are read at offsets 0, 100 and
        // 200, and the page of 50 ends the loop; exactly 200 children need a third, empty,
        // request.
        if (page.children.size() < kPageSize) {
            return true;
        }
        offset += page.children.size();
    }
}

} // namespace

// The name is the text after the last slash: "/docs/a.txt" gives "a.txt", a path with no slash
// gives itself, and a trailing slash gives an empty name, which IsPlainName refuses.
std::string ItemName(const DeliveryMetadata& item) {
    const std::size_t slash = item.path.rfind('/');
    return slash == std::string::npos ? item.path : item.path.substr(slash + 1);
}

bool OpenLink(CTovuTransMgr& mgr, const std::string& serviceAddress, const std::string& code,
              const std::string& password, OpenedLink& link, FetchFailure& failure) {
    char* token = nullptr;
    char* message = nullptr;
    const int result = mgr.AuthenticateLink(serviceAddress.c_str(), code.c_str(), password.c_str(),
                                            &token, &message);
    // The token is taken even when authentication fails, so link.token may be filled on the
    // failure path.
    link.token = TakeText(mgr, token);
    const std::string messageText = TakeText(mgr, message);
    if (result != 0) {
        failure = {result, messageText.empty() ? GetErrorText(result) : messageText};
        return false;
    }
    int listCode = 0;
    char* listMessage = nullptr;
    char* body = mgr.GetDeliveryMetadata(serviceAddress.c_str(), code.c_str(), link.token.c_str(),
                                         &listCode, &listMessage, 0);
    DeliveryListing root;
    if (!ReadAnswer(mgr, body, listCode, listMessage, root, failure)) {
        return false;
    }
    // Only the root's own item is used here. Its children are read later, page by page, by
    // ListLinkFiles.
    link.root = root.item;
    // The root's name becomes the first segment of every listed path and of the save path in the
    // download, so it is checked before either is built.
    if (!IsPlainName(ItemName(link.root))) {
        failure = {engine_code::kInvalidNameFromServer,
                   "the link's item has no usable name: \"" + link.root.path + "\""};
        return false;
    }
    return true;
}

bool ListLinkFiles(CTovuTransMgr& mgr, const OpenedLink& link, std::vector<LinkFile>& files,
                   FetchFailure& failure) {
    const std::string name = ItemName(link.root);
    if (!link.root.isFolder) {
        // A file root is listed alone: its path is just its name, with no folder walk and no
        // guard.
        files.push_back({WithToken(link.root.downloadUrl, link.token), name});
        return true;
    }
    CFolderWalkGuard guard;
    return AddFiles(mgr, link.token, link.root, name, 0, guard, files, failure);
}
