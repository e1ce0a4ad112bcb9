/*
 * Exposes the site's current target file record to scripts as read-only properties. Each read
 * looks up the target afresh through site().target(), so a setTarget between runs changes what the
 * same object reports. Names come back as text. Sizes and image dimensions come back as numbers
 * and attribute bits as booleans. Times are truncated to whole seconds before they become Dates,
 * and the digests are hex-style text built through the site's cache.
 */
#include "tovy/support_jscript/ScriptTarget.h"

#include "core/QXFileExtras.h"
#include "core/QXFileInfo.h"
#include "core/QXImageLoader.h"
#include "digest/QXDigest.h"
#include "platform/Path.h"
#include "platform/WinTypes.h"
#include "tovy/support_jscript/ScriptItem.h"
#include "tovy/support_jscript/ScriptSite.h"

namespace tovy::support_jscript {

namespace {

// Member ids, in the order of memberNames().
enum Member {
    // Ids start at 1 and follow memberNames() exactly, because member i + 1 is names[i].
    // Reordering either list without the other would map properties to the wrong values.
    kFileName = 1,
    kFileNameNoExt,
    kFileSize,
    kFileExt,
    kPath,
    kDir,
    kAttribHidden,
    kAttribSystem,
    kAttribReadOnly,
    kAttribArchive,
    kCreateTime,
    kUpdateTime,
    kAccessTime,
    kImageWidth,
    kImageHeight,
    kCrc32,
    kMd5,
    kSha1,
    kSha256,
    kSha512,
};

ScriptValue text(const std::wstring& value) {
    return ScriptValue::ofText(value);
}

// A script Date at the whole second of the file time, as a script builds one with
// new Date(y, m, d, h, mi, s): comparing the two with getTime() must not fail on the
// fraction of a second that Linux file systems keep.
ScriptValue date(int64_t unixNs) {
    // Truncates to whole seconds, rounding down for times before 1970. For example,
    // 1700000000123456789 ns gives 1700000000 s, returned as 1700000000000 ms. For -1500000000 ns,
    // division gives -1 and the remainder is -500000000, so seconds becomes -2 and the result is
    // -2000 ms, not -1000.
    int64_t seconds = unixNs / 1000000000;
    if (unixNs % 1000000000 < 0) --seconds;  // towards the earlier second
    return ScriptValue::ofDate(seconds * 1000);
}

ScriptValue digest(quenrix::QXFileInfo& file, quenrix::QXDigestKind kind,
                   quenrix::QXCacheServer* cache) {
    // When the digest cannot be made, the property reads as an empty string rather than throwing
    // in the script.
    if (!quenrix::EnsureDigest(file, kind, cache)) return text(std::wstring());
    // CompareByDigest is called on the record before the text is read.
    quenrix::CompareByDigest(file, kind);
    return text(quenrix::DigestText(file, kind));
}

}  // namespace

// The two hash names differ from their ids: kSha256 is read as "sha2_256" and kSha512 as
// "sha2_512".
std::vector<std::wstring> ScriptTarget::memberNames() const {
    return {L"fileName",   L"fileNameNoExt", L"fileSize",     L"fileExt",        L"path",
            L"dir",        L"attribHidden",  L"attribSystem", L"attribReadOnly", L"attribArchive",
            L"createTime", L"updateTime",    L"accessTime",   L"imageWidth",     L"imageHeight",
            L"crc32",      L"md5",           L"sha1",         L"sha2_256",       L"sha2_512"};
}

ScriptValue ScriptTarget::property(int id) {
    quenrix::QXFileInfo* file = site().target();
    // With no target, every property, including an unknown id, throws an error into the script
    // instead of returning a value.
    if (!file) return ScriptValue::error(L"ファイル情報が見つかりませんでした。", L"Quenrix");
    // The attributes are read once for every property, before the id is known.
    const uint32_t attributes = file->attributes();
    switch (id) {
        case kFileName:
            return text(file->fileName());
        case kFileNameNoExt:
            return text(platform::removeExtension(file->fileName()));
        case kFileSize:
            // Converted to a double, sizes stay exact up to 2^53 bytes.
            return ScriptValue::ofNumber(double(file->size()));
        case kFileExt:
            return text(platform::extensionOf(file->fileName()));
        case kPath:
            return text(file->fullPath());
        case kDir:
            return text(platform::parentPath(file->fullPath()));
        case kAttribHidden:
            return ScriptValue::ofBoolean((attributes & platform::FILE_ATTRIBUTE_HIDDEN) != 0);
        case kAttribSystem:
            return ScriptValue::ofBoolean((attributes & platform::FILE_ATTRIBUTE_SYSTEM) != 0);
        case kAttribReadOnly:
            return ScriptValue::ofBoolean((attributes & platform::FILE_ATTRIBUTE_READONLY) != 0);
        case kAttribArchive:
            return ScriptValue::ofBoolean((attributes & platform::FILE_ATTRIBUTE_ARCHIVE) != 0);
        case kCreateTime:
            return date(file->stat().createNs);
        case kUpdateTime:
            return date(file->stat().writeNs);
        case kAccessTime:
            return date(file->stat().accessNs);
        case kImageWidth:
            // The image size is filled in on the record the first time it is read; after that,
            // imageWidth and imageHeight are read directly from the record.
            quenrix::EnsureImageSize(*file);
            return ScriptValue::ofNumber(double(file->imageWidth));
        case kImageHeight:
            quenrix::EnsureImageSize(*file);
            return ScriptValue::ofNumber(double(file->imageHeight));
        case kCrc32:
            // All five digests use the site's cache, which may be null.
            return digest(*file, quenrix::QXDigestKind::kCrc32, site().cache());
        case kMd5:
            return digest(*file, quenrix::QXDigestKind::kMd5, site().cache());
        case kSha1:
            return digest(*file, quenrix::QXDigestKind::kSha1, site().cache());
        case kSha256:
            return digest(*file, quenrix::QXDigestKind::kSha256, site().cache());
        case kSha512:
            return digest(*file, quenrix::QXDigestKind::kSha512, site().cache());
        default:
            // Ids outside the list give undefined.
            return ScriptValue();
    }
}

ScriptItem targetItem() {
    return ScriptItem{L"target", kItemVisible | kItemGlobalMembers,
                      [](ScriptSite& site) -> ScriptObject* { return new ScriptTarget(site); }};
}

}  // namespace tovy::support_jscript
