// The progress sink of the Qt user interface: every call from a worker thread becomes a
// signal, delivered queued onto the user-interface thread (the thread this object lives
// on), where the progress dialog shows it. Any thread may call the sink methods.
//
// An echo sink, when set, also gets the counts and the end, straight on the worker's
// thread (the terminal's progress line of an unattended run); set it while no worker
// runs.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>

#include "core/QXProgressSink.h"

namespace quenrix {

class QXQtProgressSink : public QObject, public QXProgressSink {
    Q_OBJECT
public:
    explicit QXQtProgressSink(QObject* parent = nullptr);

    void setStatusLine(const std::wstring& text) override;
    void setRuleLine(const std::wstring& text) override;
    void setFileLine(const std::wstring& text) override;
    void setOverall(int percent, const std::wstring& text) override;
    void setTask(int percent, const std::wstring& text) override;
    void appendLine(const std::wstring& text) override;
    void setCounts(const QXProgressCounts& counts) override;
    void finished() override;

    // Null: none. The echo must be thread-safe and outlive the worker it hears.
    void setEcho(QXProgressSink* echo) { m_echo.store(echo); }

signals:
    void statusLineChanged(const QString& text);
    void ruleLineChanged(const QString& text);
    void fileLineChanged(const QString& text);
    void overallChanged(int percent, const QString& text);
    void taskChanged(int percent, const QString& text);
    void lineAppended(const QString& text);
    void workerFinished();

private:
    std::atomic<QXProgressSink*> m_echo{nullptr};
};

}  // namespace quenrix
