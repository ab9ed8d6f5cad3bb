/*
 * Renders the service's JSON replies into strings with a rapidjson writer: metadata and paged
 * listings for a shared link's items, and metadata, listings and revision lists for the storage
 * tree, along with the addresses and size text they carry. Each renderer writes one item's members
 * through DeliveryMembers or StorageMembers. For a folder it then writes the same members for each
 * child in a "content" array. Children are walked by index through ChildCount and ChildAt, so
 * generated children are built only while they are written.
 */
#include "item_json.h"

#include "file_content.h"
#include "url_text.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>

namespace parvex_service {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed explicitly, so a value holding a NUL byte is written whole rather than cut
// at it.
void Text(Writer& writer, const char* name, const std::string& value) {
    writer.Key(name);
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

// Always 16 lower-case hex digits, zero-padded: 255 gives "00000000000000ff"; the 17th byte holds
// the terminating NUL.
std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string RevisionOf(const Item& item) {
    return item.rev.empty() ? "1" : item.rev;
}

std::string ModifiedOf(const Item& item, const std::string& fallback) {
    return item.modified.empty() ? fallback : item.modified;
}

// Avoids a doubled slash at the root: ("/", "a") gives "/a", ("/a", "b") gives "/a/b".
std::string JoinPath(const std::string& parent, const std::string& name) {
    return parent == "/" || parent.empty() ? "/" + name : parent + "/" + name;
}

// A counted link gives a file's download address only in the file's own metadata reply, the one
// asked for after the remaining count: listed children and folders carry an empty one.
void DeliveryMembers(Writer& writer, const std::string& baseUrl, const Link& link, const Item& item,
                     const std::string& below, const std::string& defaultModified,
                     bool listedChild) {
    // The path starts at the link's own item: item "docs" with below "/x.txt" gives "/docs/x.txt".
    // Below is empty for the item itself.
    const std::string path = LinkItemPath(link, below);
    const std::uint64_t bytes = item.isDir ? 0 : item.size;
    writer.Key("access_mode");
    writer.Int(link.accessMode);
    writer.Key("bytes");
    writer.Uint64(bytes);
    Text(writer, "delivery_code", link.code);
    const bool withAddress = !link.counted || (!listedChild && !item.isDir);
    Text(writer, "download_url",
         withAddress ? DownloadUrl(baseUrl, link.code, below) : std::string());
    // The poll and watermark addresses are filled only when the item has "converted" or
    // "watermark" set; otherwise the key is still written with an empty text.
    Text(writer, "eodDownloadUrl",
         item.converted ? ConvertedPollUrl(baseUrl, link.code, below) : std::string());
    Text(writer, "watermarkDownloadUrl",
         item.watermark ? WatermarkUrl(baseUrl, link.code, below) : std::string());
    Text(writer, "metadata_url", MetadataUrl(baseUrl, link.code, below));
    writer.Key("is_dir");
    writer.Bool(item.isDir);
    Text(writer, "modified", ModifiedOf(item, defaultModified));
    Text(writer, "neid", NodeId(link.code, path));
    Text(writer, "path", path);
    Text(writer, "rev", RevisionOf(item));
    Text(writer, "size", HumanSize(bytes));
}

void StorageMembers(Writer& writer, const Storage& storage, const Item& item,
                    const std::string& path, const StorageQuery& query, std::uint64_t bytes,
                    const std::string& rev, const std::string& defaultModified) {
    writer.Key("access_mode");
    writer.Int(0);
    writer.Key("bytes");
    writer.Uint64(bytes);
    // Folders get an empty hash. A file's hash is seeded from its path when `rev` is the item's
    // current revision, and from RevisionContentPath otherwise, so an older revision's hash has a
    // different seed from the current content's.
    Text(writer, "hash",
         item.isDir ? std::string()
                    : Hex(ContentSeed(
                          "", rev == RevisionOf(item) ? path : RevisionContentPath(path, rev))));
    writer.Key("is_dir");
    writer.Bool(item.isDir);
    Text(writer, "creator_uid", storage.uid);
    Text(writer, "path", path);
    Text(writer, "rev", rev);
    Text(writer, "lock_uid", "");
    Text(writer, "path_type", query.pathType);
    Text(writer, "neid", NodeId("", path));
    Text(writer, "nsid", "1");
    Text(writer, "from", query.from);
    Text(writer, "prefix_neid", query.prefixNeid);
    Text(writer, "modified", ModifiedOf(item, defaultModified));
    Text(writer, "size", HumanSize(bytes));
}

} // namespace

// Below 1024 the count is exact ("1023 B"). Above that it is divided by 1024 until under 1024 or
// at PB, then printed with one decimal: 1536 gives "1.5 KB", 5242880 gives "5.0 MB". Sizes past
// 1024 PB stay in PB with a larger number.
std::string HumanSize(std::uint64_t bytes) {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string NodeId(std::string_view code, std::string_view path) {
    return Hex(ContentSeed(code, std::string("neid:") + std::string(path)));
}

// Here and in ConvertedPollUrl `below` is appended as is, while MetadataUrl and WatermarkUrl
// percent-encode it. The code is never encoded; CheckCode refuses "?" and "#" in codes.
std::string DownloadUrl(const std::string& baseUrl, const std::string& code,
                        const std::string& below) {
    return baseUrl + "/v2/delivery/download/" + code + below;
}

std::string MetadataUrl(const std::string& baseUrl, const std::string& code,
                        const std::string& below) {
    return baseUrl + "/v2/delivery/metadata/" + code + PercentEncode(below);
}

std::string ConvertedPollUrl(const std::string& baseUrl, const std::string& code,
                             const std::string& below) {
    return baseUrl + "/v2/delivery/eod/" + code + below;
}

std::string ConvertedFileUrl(const std::string& baseUrl, const std::string& code,
                             const std::string& below) {
    return baseUrl + "/eodfile/" + code + "/?source_path=" + (below.empty() ? "/" : below);
}

std::string WatermarkUrl(const std::string& baseUrl, const std::string& code,
                         const std::string& below) {
    return baseUrl + "/GetWatermarkFile?url=" + PercentEncode(below) + "&code=" + code;
}

std::string LinkItemPath(const Link& link, const std::string& below) {
    return "/" + link.item.name + below;
}

// Writes the item's members and, for a folder, children from `offset` up to offset + pageSize or
// the child count, whichever is lower. With 120 children, offset 100 and page 50, this gives
// children 100 to 119; an offset at or past the count gives an empty "content".
std::string DeliveryListing(const std::string& baseUrl, const Link& link, const Item& item,
                            const std::string& below, std::uint64_t offset, int pageSize,
                            const std::string& defaultModified) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    DeliveryMembers(writer, baseUrl, link, item, below, defaultModified, false);
    if (item.isDir) {
        writer.Key("content");
        writer.StartArray();
        const std::uint64_t count = ChildCount(item);
        const std::uint64_t end =
            std::min<std::uint64_t>(count, offset + static_cast<std::uint64_t>(pageSize));
        // ChildAt may return a reference into `scratch` for a generated child, valid only until
        // the next ChildAt call, so each child is written out before the loop moves on.
        Item scratch;
        for (std::uint64_t i = offset; i < end; ++i) {
            const Item& child = ChildAt(item, i, scratch);
            writer.StartObject();
            DeliveryMembers(writer, baseUrl, link, child, below + "/" + child.name,
                            ModifiedOf(item, defaultModified), true);
            writer.EndObject();
        }
        writer.EndArray();
    }
    writer.EndObject();
    return buffer.GetString();
}

std::string StorageListing(const Storage& storage, const Item& item, const std::string& path,
                           const StorageQuery& query, bool list, std::uint64_t offset,
                           std::uint64_t limit, const std::string& defaultModified) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    StorageMembers(writer, storage, item, path, query, item.isDir ? 0 : item.size, RevisionOf(item),
                   defaultModified);
    if (list && item.isDir) {
        writer.Key("content");
        writer.StartArray();
        const std::uint64_t count = ChildCount(item);
        // If offset + limit wraps past 2^64, the sum is below offset and the page runs to the
        // child count: a limit of UINT64_MAX with offset 1 lists every remaining child.
        const std::uint64_t end = offset + limit < offset ? count : std::min(count, offset + limit);
        Item scratch;
        for (std::uint64_t i = offset; i < end; ++i) {
            const Item& child = ChildAt(item, i, scratch);
            writer.StartObject();
            StorageMembers(writer, storage, child, JoinPath(path, child.name), query,
                           child.isDir ? 0 : child.size, RevisionOf(child),
                           ModifiedOf(item, defaultModified));
            writer.EndObject();
        }
        writer.EndArray();
    }
    writer.EndObject();
    return buffer.GetString();
}

std::string StorageRevisions(const Storage& storage, const Item& item, const std::string& path,
                             const StorageQuery& query, std::uint64_t limit,
                             const std::string& defaultModified) {
    // Copied because one entry may be added: a file with no "revisions" is listed with a single
    // revision made from its current rev and size.
    std::vector<Revision> revisions = item.revisions;
    if (revisions.empty()) {
        revisions.push_back(Revision{RevisionOf(item), item.size, "1", storage.uid, "create"});
    }
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartArray();
    // At most `limit` entries in stored order; a limit of 0 gives "[]".
    for (std::size_t i = 0; i < revisions.size() && i < limit; ++i) {
        const Revision& revision = revisions[i];
        writer.StartObject();
        StorageMembers(writer, storage, item, path, query, item.isDir ? 0 : revision.size,
                       revision.rev, defaultModified);
        // A revision with no version is numbered from the end: of three, the first gets "3" and
        // the last "1".
        Text(writer, "version",
             revision.version.empty() ? std::to_string(revisions.size() - i) : revision.version);
        Text(writer, "user", revision.user.empty() ? storage.uid : revision.user);
        Text(writer, "op", revision.op);
        writer.EndObject();
    }
    writer.EndArray();
    return buffer.GetString();
}

} // namespace parvex_service
