// The action worker of modes 13 to 15: each ticked duplicate's path becomes a hard link,
// a reflink copy or a symbolic link to the kept file of its group, so every program that
// used the path still finds the same bytes while the space comes back. Same thread rules
// as QXDeleteThreadInterface.
//
// Only a record of a group made by content (kContentGroup) is replaced, and only by a
// link to an unticked member of its group that is still the file the search saw (one
// under a reference target first); platform::replaceByLink compares the two byte for
// byte and checks both again before the path changes. A record it cannot replace (a
// difference, a change since the search, another file system, a file system without
// shared extents, the link limit) gets its own log line and stays as it was; the run goes
// on.
#pragma once

#include <string>
#include <vector>

#include "core/QXTarget.h"
#include "platform/FileOps.h"
#include "tool/QXDeleteThreadInterface.h"

namespace quenrix {

class QXDeleteLinkThread : public QXDeleteThreadInterface {
public:
    // `mode` is 13, 14 or 15; `targets` (the search's) and `relativeLinks` decide the text
    // of a symbolic link: relative when both files lie under one target and
    // `relativeLinks` is set, else the kept file's absolute path.
    QXDeleteLinkThread(QXProgressSink& sink, bool autoDel, int32_t mode,
                       std::vector<QXTargetPtr> targets, bool relativeLinks);

    // The text of the symbolic link that replaces `link` by a link to `kept`.
    std::string linkText(const std::string& link, const std::string& kept) const;

protected:
    bool ProcessFile(QXFileInfo& record) override;
    std::wstring resultLine(const QXFileInfo& record, bool ok) const override;

private:
    int32_t m_mode;
    platform::LinkKind m_kind;
    std::vector<QXTargetPtr> m_targets;
    bool m_relativeLinks;
};

}  // namespace quenrix
