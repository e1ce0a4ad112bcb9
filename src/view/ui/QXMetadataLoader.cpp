#include "view/ui/QXMetadataLoader.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace quenrix {

QXMetadataLoader::QXMetadataLoader(QObject* parent)
    : QObject(parent), m_queue([this](QXFileInfoPtr file, QXMetadataRead read) {
          // The objects travel to the user-interface thread in a shared box: a queued call
          // copies its function, and the read can only be moved.
          auto box = std::make_shared<QXMetadataRead>(std::move(read));
          QMetaObject::invokeMethod(
              this, [this, file = std::move(file), box] { attach(file, std::move(*box)); },
              Qt::QueuedConnection);
      }) {}

QXMetadataLoader::~QXMetadataLoader() {
    stop();
}

void QXMetadataLoader::request(const QXFileInfoPtr& file, uint32_t kinds) {
    if (!file || kinds == kMetadataNone || m_pending.count(file->id()) != 0) return;
    ++m_pending[file->id()];
    m_queue.request(file, kinds);
}

bool QXMetadataLoader::readAll(const QXFileList& files, uint32_t kinds, QWidget* parent) {
    std::unordered_set<uint64_t> expected;
    for (const QXFileInfoPtr& file : files) {
        if (!file) continue;
        const uint32_t missing = missingMetadata(*file, kinds);
        if (missing == kMetadataNone) continue;
        // A read already queued for the row may lack the kinds asked for now: the record
        // is done when its last read has arrived.
        expected.insert(file->id());
        ++m_pending[file->id()];
        m_queue.request(file, missing);
    }
    if (expected.empty()) return true;

    const int total = int(std::min<size_t>(expected.size(), INT32_MAX));
    QProgressDialog progress(QStringLiteral("ファイルの情報を読み込んでいます..."),
                             QStringLiteral("キャンセル"), 0, total, parent);
    progress.setWindowTitle(QStringLiteral("処理しています"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);

    bool cancelled = false;
    size_t done = 0;
    const QMetaObject::Connection arrivals =
        connect(this, &QXMetadataLoader::arrived, &progress, [&](quint64 fileId) {
            if (m_pending.count(fileId) != 0 || expected.erase(fileId) == 0) return;
            progress.setValue(int(std::min<size_t>(++done, size_t(total))));
        });
    connect(&progress, &QProgressDialog::canceled, &progress, [&] { cancelled = true; });
    // Until the dialog shows (a short read shows none) the window takes no input, so no
    // command runs in the middle of this one; the arrivals and the dialog's own timer
    // wake the loop.
    QEventLoop loop;
    while (!expected.empty() && !cancelled) {
        const QEventLoop::ProcessEventsFlags input =
            progress.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
        loop.processEvents(input | QEventLoop::WaitForMoreEvents);
    }
    disconnect(arrivals);
    if (cancelled) clear();
    return !cancelled;
}

void QXMetadataLoader::clear() {
    m_queue.clear();
    m_pending.clear();
}

void QXMetadataLoader::stop() {
    m_queue.stop();
    m_pending.clear();
}

void QXMetadataLoader::attach(const QXFileInfoPtr& file, QXMetadataRead read) {
    auto it = m_pending.find(file->id());
    if (it != m_pending.end() && --it->second <= 0) m_pending.erase(it);
    attachMetadata(*file, read);
    emit arrived(file->id());
}

}  // namespace quenrix
