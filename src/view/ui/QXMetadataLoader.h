// Reads the metadata the result list's Exif, ID3 and video columns show, on a worker
// (QXMetadataQueue): for the rows the list draws, once per record, repainting when the
// values arrive; and before an export or a sort by such a column, for every record that
// lacks them, behind a progress dialog the user may cancel.
//
// Owned by the main form. User-interface thread only; the worker's results arrive as
// queued calls and are attached to the records here.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <unordered_map>

#include "core/QXFileInfo.h"
#include "view/QXColumnMetadata.h"

class QWidget;

namespace quenrix {

class QXMetadataLoader : public QObject {
    Q_OBJECT
public:
    explicit QXMetadataLoader(QObject* parent = nullptr);
    ~QXMetadataLoader() override;

    // A drawn cell lacks its record's objects of `kinds`: queues one read per record.
    void request(const QXFileInfoPtr& file, uint32_t kinds);
    // Reads the objects of `kinds` every record lacks, showing the progress over `parent`;
    // false when the user cancelled (what was read by then is kept).
    bool readAll(const QXFileList& files, uint32_t kinds, QWidget* parent);
    // New results: the waiting reads are for rows that are gone.
    void clear();
    // The form closes: drops the waiting reads and waits for the one being read.
    void stop();
    // The records whose reads have not arrived yet.
    size_t waiting() const { return m_pending.size(); }

signals:
    // A record's objects were attached.
    void arrived(quint64 fileId);

private:
    void attach(const QXFileInfoPtr& file, QXMetadataRead read);

    QXMetadataQueue m_queue;
    // The reads queued and not yet arrived, by record.
    std::unordered_map<uint64_t, int> m_pending;
};

}  // namespace quenrix
