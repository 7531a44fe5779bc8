// A binary file object of Python as the reader's input callbacks. The
// reader's calls run without the GIL; a callback takes it back for the
// file object's method and releases it again, and keeps the exception a
// method raised for the call that reported the failure.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct PythonInput {
    PyObject* readinto = nullptr;   // the file's readinto, or null: its read
    PyObject* read = nullptr;
    PyObject* seek = nullptr;       // null: the file is read once, from where it stood
    PyObject* scratch = nullptr;    // a bytearray readinto fills; the reader's block never leaves C
    long long base = 0;             // where the file stood at the open: the stream's offset 0
    PyThreadState* released = nullptr;   // the calling thread's state while its call runs without the GIL
    PyObject* error = nullptr;      // the exception a method raised, until the call's failure raises it
};

// Takes the file's methods: 0, or -1 with a Python exception set.
int take_file_methods(PythonInput& input, PyObject* file, bool seekable, long long base);
void release_file_methods(PythonInput& input);

// The callbacks of openCallbacksMP3; `user` is the PythonInput.
long long read_python_file(void* user, void* buffer, long long size);
int seek_python_file(void* user, long long offset);

// The exception a method raised, taken from `input` (a new reference), or null.
PyObject* take_input_error(PythonInput& input);

// The pending exception as one object (a new reference; null when none),
// and back, across the interpreter versions' two interfaces.
PyObject* fetch_exception();
void restore_exception(PyObject* exception);
