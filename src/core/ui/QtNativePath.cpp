/*
 * Turns paths from Qt into file-system bytes: a URL's percent-encoded path is decoded to raw
 * bytes, and a text path that names nothing is rebuilt from its folders' real entries, matched by
 * how they decode.
 */
#include "core/ui/QtNativePath.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>

#include "platform/FileStat.h"
#include "platform/Path.h"

namespace quenrix {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    // lstat, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string nativeFromUrl(const QUrl& url) {
    if (!url.isLocalFile()) return std::string();
    std::string bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    // A file chooser builds its URL from the text it showed, where such bytes are lost.
    if (!bytes.empty() && !exists(bytes)) {
        std::string found = nativeFromText(url.toLocalFile());
        // The rebuilt path is used only if it exists; otherwise the decoded bytes are returned
        // unchanged.
        if (exists(found)) return found;
    }
    return bytes;
}

std::string nativeFromText(const QString& path) {
    const std::string encoded = QFile::encodeName(path).toStdString();
    // Empty, relative or already existing paths are returned as encoded, with no folder scan.
    if (encoded.empty() || encoded.front() != '/' || exists(encoded)) return encoded;
    std::string folder = "/";
    // Empty components are skipped, so a missing "//a/b/" is rebuilt as "/a/b".
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        std::string name = QFile::encodeName(part).toStdString();
        if (!exists(platform::joinPath(folder, name))) {
            platform::DirReader reader(folder, true);
            std::string entry;
            platform::FileStat st;
            while (reader.next(entry, st)) {
                if (QFile::decodeName(QByteArray::fromStdString(entry)) == part) {
                    name = entry;
                    break;
                }
            }
        }
        // A component with no entry that decodes to it keeps its encoded name, so the result may
        // name nothing.
        folder = platform::joinPath(folder, name);
    }
    return folder;
}

}  // namespace quenrix
