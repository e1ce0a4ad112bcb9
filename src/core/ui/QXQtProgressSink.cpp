/*
 * Each progress call becomes a signal carrying its text converted by toQtText, so receivers on
 * another thread get it queued; the counts and the end also go straight to the echo sink, loaded
 * atomically, on the calling thread.
 */
#include "core/ui/QXQtProgressSink.h"

#include "core/ui/QtText.h"

namespace quenrix {

QXQtProgressSink::QXQtProgressSink(QObject* parent) : QObject(parent) {}

void QXQtProgressSink::setStatusLine(const std::wstring& text) {
    emit statusLineChanged(toQtText(text));
}

void QXQtProgressSink::setRuleLine(const std::wstring& text) {
    emit ruleLineChanged(toQtText(text));
}

void QXQtProgressSink::setFileLine(const std::wstring& text) {
    emit fileLineChanged(toQtText(text));
}

void QXQtProgressSink::setOverall(int percent, const std::wstring& text) {
    emit overallChanged(percent, toQtText(text));
}

void QXQtProgressSink::setTask(int percent, const std::wstring& text) {
    emit taskChanged(percent, toQtText(text));
}

void QXQtProgressSink::appendLine(const std::wstring& text) {
    emit lineAppended(toQtText(text));
}

void QXQtProgressSink::setCounts(const QXProgressCounts& counts) {
    // Counts have no signal of their own: with no echo set they are dropped.
    if (QXProgressSink* echo = m_echo.load()) echo->setCounts(counts);
}

void QXQtProgressSink::finished() {
    if (QXProgressSink* echo = m_echo.load()) echo->finished();
    emit workerFinished();
}

}  // namespace quenrix
