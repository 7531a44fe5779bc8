// The stream's diagnostics as the reader's sink receives them, kept without
// the GIL until the call that produced them hands them to Python.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <vector>

#include "decoder/mp3decoder.h"

// At most this many records are kept over a reader's life, so that a
// damaged stream of any length costs bounded memory; the count of all of
// them stays readerDiagnosticsMP3's.
constexpr long long DIAGNOSTICS_KEPT = 10000;

struct DiagnosticRecord {
    int code;
    long long frame;
    long long byte_offset;
    std::string text;   // without the newline
};

struct DiagnosticLog {
    std::vector<DiagnosticRecord> pending;
    long long handed_over = 0;
};

// The reader's sink; `data` is the DiagnosticLog.
void log_diagnostic(void* data, const MP3Diagnostic* diagnostic);

// The pending records as a list of (code, frame, byte, text) tuples, and
// none pending after; null with an exception set when memory is short.
PyObject* hand_over_diagnostics(DiagnosticLog& log);
