/*
 * Keeps the decoder's messages while a call runs without the GIL, then turns them into Python
 * tuples. log_diagnostic appends to pending; hand_over_diagnostics, which needs the GIL, empties
 * it and adds its size to handed_over, so the cap spans the log's whole life.
 */
#include "python/extension/diagnostic_log.hpp"

#include <cstring>

void log_diagnostic(void* data, const MP3Diagnostic* diagnostic) {
    DiagnosticLog& log = *static_cast<DiagnosticLog*>(data);
    // Both counts matter: with 9,990 handed over, ten more are kept and the next is dropped
    // silently.
    if (log.handed_over + (long long)log.pending.size() >= DIAGNOSTICS_KEPT) return;
    size_t length = std::strlen(diagnostic->text);
    if (length > 0 && diagnostic->text[length - 1] == '\n') --length;
    // The decoder calls the sink from C++ without the GIL: nothing may be thrown back into it.
    try {
        log.pending.push_back({diagnostic->code, diagnostic->frame, diagnostic->byte_offset,
                               std::string(diagnostic->text, length)});
    } catch (...) {
    }
}

PyObject* hand_over_diagnostics(DiagnosticLog& log) {
    PyObject* list = PyList_New(Py_ssize_t(log.pending.size()));
    if (list == nullptr) return nullptr;
    for (size_t i = 0; i < log.pending.size(); ++i) {
        const DiagnosticRecord& record = log.pending[i];
        PyObject* item = Py_BuildValue("(iLLs#)", record.code, record.frame, record.byte_offset, record.text.data(),
                                       Py_ssize_t(record.text.size()));
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, Py_ssize_t(i), item);
    }
    // Reached once every tuple is built; a failure above leaves pending and the count unchanged.
    log.handed_over += (long long)log.pending.size();
    log.pending.clear();
    return list;
}
