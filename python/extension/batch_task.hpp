// The converter's batch inside the Python package (mp3decoder.batch): the
// client plans the batch as the converter does (its command line, the
// folders' listing, the outputs), and each task runs the converter's own
// conversion of one input in the worker's process, so that a cluster
// writes the converter's bytes and report lines. Nothing is printed: every
// line the conversion would print is handed to Python.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// plan_batch(arguments: list[bytes]) -> dict
PyObject* plan_batch(PyObject* module, PyObject* args);

// parse_conversion(arguments: list[bytes]) -> capsule of the parsed command line
PyObject* parse_conversion(PyObject* module, PyObject* args);

// convert_task(command, input, output, mirrored, replace_existing, clashing_input or None) -> tuple
PyObject* convert_task(PyObject* module, PyObject* args);

// failure_record(input, output, reason, checksum) -> str
PyObject* failure_record(PyObject* module, PyObject* args);
