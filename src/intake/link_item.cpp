/*
 * Reads the service's JSON listing of a share link into LinkItem values. ParseListing parses the
 * reply, fills the root item through ReadMembers, and rebuilds the children from the array that
 * ListingChildren picks. Name and WithoutChildren serve callers that need an item's last path
 * segment or a copy without its subtree.
 */
#include "intake/link_item.h"

#include "base/json_fields.h"
#include "base/json_text.h"
#include "model/box_file_json.h"

#include <QByteArray>

#include <rapidjson/document.h>

namespace {

// What a missing key yields is up to json_fields::ReadText; this only converts its std::string to
// QString.
QString Text(const rapidjson::Value& object, const char* key) {
    return QString::fromStdString(json_fields::ReadText(object, key));
}

// The item's own members; its children are left alone.
void ReadMembers(const rapidjson::Value& object, LinkItem& item) {
    using namespace json_fields;
    // Every field is assigned, so a reused item keeps none of its earlier values for these keys.
    item.accessMode = ReadInt32(object, "access_mode");
    item.bytes = ReadInt64(object, "bytes");
    item.deliveryCode = Text(object, "delivery_code");
    item.downloadUrl = Text(object, "download_url");
    item.convertedUrl = Text(object, "eodDownloadUrl");
    item.watermarkUrl = Text(object, "watermarkDownloadUrl");
    item.metadataUrl = Text(object, "metadata_url");
    item.isFolder = ReadBool(object, "is_dir");
    item.modified = Text(object, "modified");
    item.nodeId = Text(object, "neid");
    item.path = Text(object, "path");
    item.revision = Text(object, "rev");
    item.displaySize = Text(object, "size");
}

} // namespace

LinkItem LinkItem::WithoutChildren() const {
    LinkItem copy = *this;
    copy.children.clear();
    return copy;
}

QString LinkItem::Name() const {
    // "/a/b.txt" gives "b.txt"; a path without "/" gives the whole path, and one ending in "/"
    // gives an empty name.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

bool ParseListing(const QString& replyText, LinkItem& target) {
    const QByteArray utf8 = replyText.toUtf8();
    rapidjson::Document document;
    if (!ParseJsonObject(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                         document)) {
        return false;
    }
    ReadMembers(document, target);
    std::vector<LinkItem> children;
    if (const rapidjson::Value* array = ListingChildren(document)) {
        children.reserve(array->Size());
        for (const rapidjson::Value& element : array->GetArray()) {
            // Anything but an object would only make a nameless row.
            if (element.IsObject()) {
                ReadMembers(element, children.emplace_back());
            }
        }
    }
    // A reply without a children array still replaces the target's old children, with none.
    target.children = std::move(children);
    return true;
}
