/*
 * A constant table of the rule kinds, indexed directly by type id. Lookups by id check the range
 * and index the table. Lookups by key scan the rows in order.
 */
#include "rule/QXRuleRegistry.h"

namespace quenrix {

namespace {

// The rows must stay in type-id order, because ruleKind takes the row at the id's position without
// comparing typeId. Kind name and menu label are the same for every row except video.
const QXRuleKind kKinds[ruletype::kCount] = {
    {ruletype::kFilename, L"filename", L"ファイル名", L"ファイル名", 50},
    {ruletype::kFilenameWildcard, L"filename_wildcard", L"ファイル名（ワイルドカード）",
     L"ファイル名（ワイルドカード）", 52},
    {ruletype::kFilenameRegexp, L"filename_regexp", L"ファイル名（正規表現）",
     L"ファイル名（正規表現）", 53},
    {ruletype::kFileExt, L"file_ext", L"拡張子", L"拡張子", 60},
    {ruletype::kFileSize, L"file_size", L"ファイルサイズ", L"ファイルサイズ", 55},
    {ruletype::kFileAttr, L"file_attr", L"ファイル属性", L"ファイル属性", 45},
    {ruletype::kCreateTime, L"file_create_time", L"作成時間", L"作成時間", 30},
    {ruletype::kUpdateTime, L"file_update_time", L"更新時間", L"更新時間", 30},
    {ruletype::kAccessTime, L"file_access_time", L"アクセス時間", L"アクセス時間", 30},
    {ruletype::kDuplicate, L"duplicate", L"重複", L"重複", 10},
    {ruletype::kImageSize, L"image_size", L"画像サイズ", L"画像サイズ", 20},
    {ruletype::kScript, L"script", L"スクリプト", L"スクリプト", 25},
    {ruletype::kSameFile, L"same_file", L"ファイル一致", L"ファイル一致", 15},
    {ruletype::kCheckArchive, L"check_archive", L"書庫チェック", L"書庫チェック", 27},
    {ruletype::kExif, L"exif", L"Exif", L"Exif", 28},
    {ruletype::kId3, L"id3", L"ID3", L"ID3", 28},
    {ruletype::kSimilarImage, L"similar_image", L"類似画像", L"類似画像", 12},
    // The video kind is stored under "video", so video rules survive documents and
    // presets; files written without it simply hold no video rule.
    {ruletype::kVideo, L"video", L"動画", L"Video", 26},
};

}  // namespace

const QXRuleKind* ruleKind(int32_t typeId) {
    if (typeId < 0 || typeId >= ruletype::kCount) return nullptr;
    return &kKinds[typeId];
}

std::wstring ruleTypeKey(int32_t typeId) {
    const QXRuleKind* kind = ruleKind(typeId);
    // An id outside the table gives an empty key.
    return kind ? std::wstring(kind->typeKey) : std::wstring();
}

int32_t ruleTypeIdOf(std::wstring_view key) {
    // The comparison is exact and case-sensitive, so "Video" finds no row.
    if (key.empty()) return -1;
    for (const auto& kind : kKinds) {
        if (key == kind.typeKey) return kind.typeId;
    }
    return -1;
}

}  // namespace quenrix
