/*
 * Picks the failure text for a picked item by testing its cases in a fixed order.
 */
#include "tracking/add_failure_text.h"

#include "base/message_texts.h"
#include "bridge/lang_text.h"

QString AddFailureText(const AddedTask& added) {
    const QByteArray path = added.itemPath.toUtf8();
    // A folder not listed whole is reported first, whatever its code.
    if (added.notListed) {
        return ErrorMessageText(LangFormat(lang_text::kFolderNotListed, path.constData()),
                                added.errorCode);
    }
    // Any other non-zero code except an invalid name from the server means the local folder could
    // not be made; the text names the local path.
    if (added.errorCode != 0 && added.errorCode != engine_code::kInvalidNameFromServer) {
        const QByteArray folder = added.localPath.toUtf8();
        return ErrorMessageText(LangFormat(lang_text::kFolderNotMade, folder.constData()),
                                added.errorCode);
    }
    if (added.errorCode != 0) {
        return ErrorMessageText(LangFormat(lang_text::kCliInvalidName, path.constData()),
                                added.errorCode);
    }
    // With no code and the folder listed, only the generic text remains.
    return LangFormat(lang_text::kCliTaskNotAdded, path.constData());
}
