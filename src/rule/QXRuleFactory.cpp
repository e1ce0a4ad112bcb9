// The rules of every kind, made from their type ids. Apart from the kind table, so a
// program that makes its rules itself (a duplicate rule, say) links only those kinds and
// not the libraries of the others (OpenCV, Qt Qml).
#include "rule/QXCheckArchiveRule.h"
#include "rule/QXCheckDuplicateRule.h"
#include "rule/QXCreateTimeRule.h"
#include "rule/QXExifRule.h"
#include "rule/QXFileAttrRule.h"
#include "rule/QXFileExtRule.h"
#include "rule/QXFileSizeRule.h"
#include "rule/QXFilenameRegexpRule.h"
#include "rule/QXFilenameRule.h"
#include "rule/QXFilenameWildcardRule.h"
#include "rule/QXID3Rule.h"
#include "rule/QXImageSizeRule.h"
#include "rule/QXLastAccessTimeRule.h"
#include "rule/QXLastUpdatedTimeRule.h"
#include "rule/QXRuleRegistry.h"
#include "rule/QXSameFileRule.h"
#include "rule/QXScriptRule.h"
#include "rule/QXSimilarImageRule.h"
#include "rule/QXVideoRule.h"

namespace quenrix {

// Each of the eighteen type ids gets a new, default-constructed rule of its own kind. Because the
// only includes are the kind headers, the program links every kind named here.
QXRulePtr createRule(int32_t typeId) {
    switch (typeId) {
        case ruletype::kFilename:
            return std::make_shared<QXFilenameRule>();
        case ruletype::kFilenameWildcard:
            return std::make_shared<QXFilenameWildcardRule>();
        case ruletype::kFilenameRegexp:
            return std::make_shared<QXFilenameRegexpRule>();
        case ruletype::kFileExt:
            return std::make_shared<QXFileExtRule>();
        case ruletype::kFileSize:
            return std::make_shared<QXFileSizeRule>();
        case ruletype::kFileAttr:
            return std::make_shared<QXFileAttrRule>();
        case ruletype::kCreateTime:
            return std::make_shared<QXCreateTimeRule>();
        case ruletype::kUpdateTime:
            return std::make_shared<QXLastUpdatedTimeRule>();
        case ruletype::kAccessTime:
            return std::make_shared<QXLastAccessTimeRule>();
        // The duplicate kind and the same-file kind share the duplicate rule's algorithm ids. The
        // same-file rule maps its id 9 onto the duplicate rule's xxHash id.
        case ruletype::kDuplicate:
            return std::make_shared<QXCheckDuplicateRule>();
        case ruletype::kImageSize:
            return std::make_shared<QXImageSizeRule>();
        case ruletype::kScript:
            return std::make_shared<QXScriptRule>();
        case ruletype::kSameFile:
            return std::make_shared<QXSameFileRule>();
        case ruletype::kCheckArchive:
            return std::make_shared<QXCheckArchiveRule>();
        case ruletype::kExif:
            return std::make_shared<QXExifRule>();
        case ruletype::kId3:
            return std::make_shared<QXID3Rule>();
        case ruletype::kSimilarImage:
            // The similar-image kind is one of those that need OpenCV.
            return std::make_shared<QXSimilarImageRule>();
        case ruletype::kVideo:
            return std::make_shared<QXVideoRule>();
    }
    // Negative ids and ids of 18 or more fall through to nullptr, so callers must check the result
    // before they use it.
    return nullptr;
}

}  // namespace quenrix
