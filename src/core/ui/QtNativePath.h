// Paths the user hands over through Qt (a drop, the clipboard, a file chooser) as the
// bytes the file system knows, names that are not UTF-8 included. User-interface thread.
#pragma once

#include <QString>
#include <QUrl>

#include <string>

namespace quenrix {

// The bytes of a local file's URL; empty for any other URL. The path is taken in its
// percent-encoded form, so bytes that are not UTF-8 survive; a URL made from shown text
// (a chooser's), whose bytes name nothing, is resolved as nativeFromText resolves it.
std::string nativeFromUrl(const QUrl& url);

// The bytes of a path given as text (a chooser's answer, pasted text). A name that is not
// UTF-8 does not survive the trip through QString, so a component that does not exist as
// encoded is looked up among its folder's entries by the text shown for them.
std::string nativeFromText(const QString& path);

}  // namespace quenrix
