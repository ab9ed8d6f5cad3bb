/*
 * User-facing failure texts: the English text when platform texts are in English, otherwise the
 * other language's text.
 */
#include "pipeline/pipeline_texts.h"

#include "base/message_texts.h"

std::string NoDownloadPermissionText() {
    return PlatformTextsInEnglish() ? "No download permissions" : "无下载权限";
}

std::string WriteFailedText() {
    return PlatformTextsInEnglish() ? "Write Local File Fail!" : "本地文件写入失败！";
}
