/*
 * Checks the add dialog's choice before a download starts. The checks run in this order: a pick
 * that reaches a converted or watermarked item, an empty pick, an empty save folder, a save folder
 * that cannot be made. The first one that fails is returned as the refusal, with the control to
 * focus. Only an accepted choice stores the save folder as a setting.
 */
#include "intake/selection_check.h"

#include "bridge/lang_text.h"
#include "bridge/settings.h"
#include "intake/local_names.h"

namespace {

// Converted documents and watermarked copies are only offered through the service's pages.
bool IsOuterChain(const LinkItem& item) {
    return !item.convertedUrl.isEmpty() || !item.watermarkUrl.isEmpty();
}

// Sets only the message and the focus of a default SelectionCheck.
SelectionCheck Refused(const QString& message, SelectionFocus focus) {
    SelectionCheck check;
    check.message = message;
    check.focus = focus;
    return check;
}

// Text 38 has "%d" for the number, then "%s" for the path; the path is put in last, so a "%"
// in it stays as typed.
QString CreateFailedText(int code, const QString& folder) {
    QString text = GetLangText(lang_text::kCreateSavePathFailed);
    // Every "%d" is replaced but only the first "%s".
    text.replace(QLatin1String("%d"), QString::number(code));
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0) {
        text.replace(at, 2, folder);
    }
    return text;
}

} // namespace

bool SelectionHasOuterChain(const std::vector<LinkItem>& picked, const LinkItem& allItems) {
    for (const LinkItem& item : picked) {
        if (IsOuterChain(item)) {
            return true;
        }
        if (!item.isFolder) {
            continue;
        }
        // A picked folder's descendants are found by path prefix in the flat list of every depth.
        for (const LinkItem& entry : allItems.children) {
            if (entry.path.startsWith(item.path) && IsOuterChain(entry)) {
                return true;
            }
        }
    }
    return false;
}

SelectionCheck ConfirmSelection(const std::vector<LinkItem>& picked, const LinkItem& allItems,
                                const QString& saveFolder) {
    if (SelectionHasOuterChain(picked, allItems)) {
        return Refused(GetLangText(lang_text::kOuterChainRefused), SelectionFocus::kNone);
    }
    if (picked.empty()) {
        return Refused(GetLangText(lang_text::kSelectFiles), SelectionFocus::kItemList);
    }
    if (saveFolder.isEmpty()) {
        return Refused(GetLangText(lang_text::kSelectSavePath), SelectionFocus::kSaveFolder);
    }
    // MakeLocalFolder creates any missing levels. A nonzero platform code goes into the refusal
    // text.
    if (const int code = MakeLocalFolder(saveFolder); code != 0) {
        return Refused(CreateFailedText(code, saveFolder), SelectionFocus::kSaveFolder);
    }
    // The setting is written only once the folder is known to exist.
    WriteSetting(kSettingSavePath, saveFolder.toStdString());
    SelectionCheck check;
    check.accepted = true;
    return check;
}
