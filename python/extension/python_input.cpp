/*
 * Serves C read and seek callbacks from the methods of a Python file object. take_file_methods
 * stores the bound methods in a PythonInput, the callbacks call them, and release_file_methods
 * drops the references. A callback enters without the GIL, so released must already hold the
 * thread state; it is restored for the Python call and saved again on the way out. A raised
 * exception is parked in error, and until take_input_error removes it, further callbacks fail
 * without calling Python.
 */
#include "python/extension/python_input.hpp"

#include <cstring>

namespace {

// The method's result as a count of bytes within `size`; -1 with an
// exception set otherwise.
long long count_within(PyObject* result, long long size) {
    if (result == Py_None) {
        PyErr_SetString(PyExc_BlockingIOError, "the file object has no data without blocking (readinto gave None)");
        return -1;
    }
    const long long count = PyLong_AsLongLong(result);
    // -1 is also what a failed conversion returns, so PyErr_Occurred tells the two apart; a
    // genuine -1 goes on to the range check and becomes a ValueError.
    if (count == -1 && PyErr_Occurred()) return -1;
    if (count < 0 || count > size) {
        PyErr_Format(PyExc_ValueError, "the file object's readinto gave %lld for a buffer of %lld bytes", count, size);
        return -1;
    }
    return count;
}

long long read_into_scratch(PythonInput& input, void* buffer, long long size) {
    // The bytearray is reused while the size asked stays the same; a new size, or a method that
    // resized it, gets a fresh one.
    if (input.scratch == nullptr || PyByteArray_GET_SIZE(input.scratch) != size) {
        Py_CLEAR(input.scratch);
        input.scratch = PyByteArray_FromStringAndSize(nullptr, Py_ssize_t(size));
        if (input.scratch == nullptr) return -1;
    }
    PyObject* result = PyObject_CallFunctionObjArgs(input.readinto, input.scratch, nullptr);
    if (result == nullptr) return -1;
    long long count = count_within(result, size);
    Py_DECREF(result);
    // The method may have resized the bytearray it was given.
    if (count > PyByteArray_GET_SIZE(input.scratch)) {
        PyErr_SetString(PyExc_ValueError, "the file object's readinto shrank the buffer it filled");
        count = -1;
    }
    if (count > 0) std::memcpy(buffer, PyByteArray_AS_STRING(input.scratch), size_t(count));
    return count;
}

long long read_bytes(PythonInput& input, void* buffer, long long size) {
    PyObject* result = PyObject_CallFunction(input.read, "L", size);
    if (result == nullptr) return -1;
    Py_buffer view;
    long long count = -1;
    if (PyObject_GetBuffer(result, &view, PyBUF_SIMPLE) == 0) {
        // Checked before the copy, since a longer result would run past buffer. A shorter one is
        // fine, and an empty one gives 0.
        if (view.len > size) {
            PyErr_Format(PyExc_ValueError, "the file object's read gave %zd bytes for %lld asked", view.len, size);
        } else {
            std::memcpy(buffer, view.buf, size_t(view.len));
            count = view.len;
        }
        PyBuffer_Release(&view);
    }
    Py_DECREF(result);
    return count;
}

}  // namespace

PyObject* fetch_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return nullptr;
    // Fetch may give a bare class or message as the value. Normalizing makes it an instance, and
    // attaching the traceback lets that one object carry everything.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr) PyException_SetTraceback(value, traceback);
    Py_DECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

void restore_exception(PyObject* exception) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception);
#else
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
    // PyErr_Restore takes over all three references, but Py_TYPE lends its result, so the type
    // needs a reference of its own.
    Py_INCREF(type);
    PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

int take_file_methods(PythonInput& input, PyObject* file, bool seekable, long long base) {
    input.base = base;
    if (PyObject_HasAttrString(file, "readinto")) {
        input.readinto = PyObject_GetAttrString(file, "readinto");
        if (input.readinto == nullptr) return -1;
    } else {
        input.read = PyObject_GetAttrString(file, "read");
        if (input.read == nullptr) return -1;
    }
    if (seekable) {
        input.seek = PyObject_GetAttrString(file, "seek");
        if (input.seek == nullptr) return -1;
    }
    return 0;
}

void release_file_methods(PythonInput& input) {
    Py_CLEAR(input.readinto);
    Py_CLEAR(input.read);
    Py_CLEAR(input.seek);
    Py_CLEAR(input.scratch);
    Py_CLEAR(input.error);
}

long long read_python_file(void* user, void* buffer, long long size) {
    PythonInput& input = *static_cast<PythonInput*>(user);
    PyEval_RestoreThread(input.released);
    long long count = -1;
    if (input.error == nullptr) {
        count = input.readinto != nullptr ? read_into_scratch(input, buffer, size) : read_bytes(input, buffer, size);
        // Moves the exception out of the thread's error state before the GIL is given up again.
        if (count < 0) input.error = fetch_exception();
    }
    input.released = PyEval_SaveThread();
    return count;
}

int seek_python_file(void* user, long long offset) {
    PythonInput& input = *static_cast<PythonInput*>(user);
    PyEval_RestoreThread(input.released);
    int status = -1;
    if (input.error == nullptr) {
        // Offsets count from where the file stood at the open: with base 100, offset 0 seeks to
        // 100.
        PyObject* result = PyObject_CallFunction(input.seek, "L", input.base + offset);
        if (result == nullptr) {
            input.error = fetch_exception();
        } else {
            Py_DECREF(result);
            status = 0;
        }
    }
    input.released = PyEval_SaveThread();
    return status;
}

PyObject* take_input_error(PythonInput& input) {
    PyObject* error = input.error;
    input.error = nullptr;
    return error;
}
