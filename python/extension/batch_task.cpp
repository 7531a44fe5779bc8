/*
 * Plans a batch for Python and converts its inputs one task at a time, using the converter's own
 * parsing, planning and running code. plan_batch returns the planned tasks, or the parser's output
 * when there is nothing to plan; parse_conversion keeps parsed options in a capsule, which
 * convert_task takes together with the paths and flags of one planned task. failure_record builds
 * the report line for an input whose failure the caller itself names. Parsing, listing and
 * converting run without the GIL, so Python values are copied into C++ strings beforehand and
 * results are built afterwards.
 */
#include "python/extension/batch_task.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/batch_inputs.hpp"
#include "app/batch_record.hpp"
#include "app/command_line.hpp"
#include "app/core_budget.hpp"
#include "app/file_kind.hpp"
#include "app/file_task.hpp"
#include "app/reporter.hpp"

namespace {

// Both the capsule's tag and its type check: PyCapsule_GetPointer fails unless the name matches. A
// capsule stores this pointer without copying the text, so the string has to outlive every
// capsule.
const char* const COMMAND_CAPSULE = "mp3decoder.batch command";

// Paths and arguments cross as bytes in the file system's encoding, so
// that any name a folder holds comes back as it was.
PyObject* bytes_of(const std::string& text) { return PyBytes_FromStringAndSize(text.data(), Py_ssize_t(text.size())); }

// Copies a Python list of bytes into `arguments`. On false a Python exception is already set, so
// callers just return null.
bool arguments_of(PyObject* list, std::vector<std::string>& arguments) {
    if (!PyList_Check(list)) {
        PyErr_SetString(PyExc_TypeError, "the arguments must be a list of bytes");
        return false;
    }
    // Slot 0 holds a program name, as in main's argv: a list of two arguments gives three strings.
    arguments.assign(1, "mp3towav");
    for (Py_ssize_t index = 0; index < PyList_GET_SIZE(list); ++index) {
        char* text = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(PyList_GET_ITEM(list, index), &text, &size) != 0) return false;
        arguments.emplace_back(text, size_t(size));
    }
    return true;
}

// Runs `work` without the GIL; what it throws is thrown again once the
// GIL is held.
template <typename Work>
void without_gil(Work work) {
    // Declared outside the block that the next macro opens, because it is read after that block
    // closes. An exception leaving the block directly would skip the END macro, and the thread
    // would go on without the GIL.
    std::exception_ptr failure;
    Py_BEGIN_ALLOW_THREADS
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    if (failure) std::rethrow_exception(failure);
}

// The converter's parse of `arguments` (without the program's name), run
// without the GIL; what it prints goes into `out` and `err`.
ParsedCommandLine parse(const std::vector<std::string>& arguments, std::string& out, std::string& err) {
    // These pointers borrow from `arguments`, which must stay unchanged until the parse returns.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream out_stream;
    std::ostringstream err_stream;
    ParsedCommandLine parsed;
    without_gil([&] { parsed = parse_command_line(int(argv.size()), argv.data(), out_stream, err_stream); });
    out = out_stream.str();
    err = err_stream.str();
    return parsed;
}

bool names_standard_stream(const CommandLine& command) {
    for (const std::string& input : command.inputs)
        if (input == STANDARD_STREAM) return true;
    return command.output == STANDARD_STREAM;
}

struct LineTaker {
    std::vector<std::pair<bool, std::string>> lines;   // (on standard error, the line)
    std::string record;
};

// The callback holds a reference to `taker`, which therefore has to live as long as `reporter` may
// emit lines. A null stream marks the report record; a later record replaces an earlier one.
void take_lines(Reporter& reporter, LineTaker& taker) {
    reporter.take_line = [&taker](std::FILE* stream, const std::string& line) {
        if (stream == nullptr) {
            taker.record = line;
        } else {
            taker.lines.emplace_back(stream == stderr, line);
        }
    };
}

// Gives a list of pairs such as ("stderr", b"..."). The text stays bytes because a line may hold a
// file name that does not decode.
PyObject* lines_of(const LineTaker& taker) {
    PyObject* list = PyList_New(0);
    for (const auto& [on_stderr, line] : taker.lines) {
        PyObject* item = Py_BuildValue("(sy#)", on_stderr ? "stderr" : "stdout", line.data(), Py_ssize_t(line.size()));
        if (item == nullptr || PyList_Append(list, item) != 0) {
            Py_XDECREF(item);
            Py_DECREF(list);
            return nullptr;
        }
        // PyList_Append took its own reference, so this one is dropped.
        Py_DECREF(item);
    }
    return list;
}

// `clashes_with` is an index into `tasks`, negative for no clash; Python gets the other task's
// input path or None instead. "N" hands over the reference to `clash`, and a null there makes the
// whole call fail with the exception already set.
PyObject* task_of(const std::vector<FileTask>& tasks, const FileTask& task) {
    PyObject* clash = task.clashes_with < 0 ? Py_NewRef(Py_None) : bytes_of(tasks[size_t(task.clashes_with)].input);
    return Py_BuildValue("(y#y#OON)", task.input.data(), Py_ssize_t(task.input.size()), task.output.data(),
                         Py_ssize_t(task.output.size()), task.mirrored ? Py_True : Py_False,
                         task.replace_existing ? Py_True : Py_False, clash);
}

PyObject* tasks_of(const std::vector<FileTask>& tasks) {
    PyObject* list = PyList_New(Py_ssize_t(tasks.size()));
    for (size_t index = 0; list != nullptr && index < tasks.size(); ++index) {
        PyObject* item = task_of(tasks, tasks[index]);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        // PyList_SET_ITEM takes over the reference, so `item` is not released here, unlike in
        // lines_of.
        PyList_SET_ITEM(list, Py_ssize_t(index), item);
    }
    return list;
}

// The batch as the converter plans it: the folders listed (-r), the
// outputs derived, clashing outputs found.
PyObject* plan(const std::vector<std::string>& arguments) {
    std::string out;
    std::string err;
    ParsedCommandLine parsed = parse(arguments, out, err);
    CommandLine& command = parsed.command;
    // Help, refused options, info requests and standard streams yield no tasks; the caller gets
    // the printed text and exit status instead.
    if (!parsed.run || command.info || names_standard_stream(command)) {
        return Py_BuildValue("{s:O,s:i,s:y#,s:y#,s:O,s:O}", "run", Py_False, "exit_status", parsed.exit_status,
                             "out", out.data(), Py_ssize_t(out.size()), "err", err.data(), Py_ssize_t(err.size()),
                             "info", command.info ? Py_True : Py_False, "standard_stream",
                             names_standard_stream(command) ? Py_True : Py_False);
    }
    Reporter reporter;
    LineTaker taker;
    take_lines(reporter, taker);
    bool listed = true;
    std::vector<FileTask> tasks;
    // Folders are expanded first, since the tasks are planned from the same command. A false
    // result from the listing does not stop the planning: it comes back as "listed", next to the
    // tasks and the collected lines.
    without_gil([&] {
        listed = !command.recursive || expand_folders(command, reporter);
        tasks = plan_tasks(command);
    });
    return Py_BuildValue("{s:O,s:N,s:N,s:O,s:y#,s:O}", "run", Py_True, "tasks", tasks_of(tasks), "problems",
                         lines_of(taker), "listed", listed ? Py_True : Py_False, "report", command.report.data(),
                         Py_ssize_t(command.report.size()), "checksum", command.checksum ? Py_True : Py_False);
}

// Runs when the capsule's last reference goes; the capsule owns the CommandLine.
void free_command(PyObject* capsule) {
    delete static_cast<CommandLine*>(PyCapsule_GetPointer(capsule, COMMAND_CAPSULE));
}

// The conversion of `task` as the converter runs each input of a batch on
// one core: skipped when done before, its result line, its report line.
PyObject* convert(const CommandLine& command, const std::vector<FileTask>& tasks) {
    // `tasks` must not be empty: the last entry is the one converted, at index 0 alone or at index
    // 1 behind a clashing task.
    Reporter reporter;
    reporter.count_diagnostics = true;
    // The result line of the last task is the one to come; the first stands
    // only for the input whose output this one clashes with.
    reporter.results_printed = tasks.size() - 1;
    LineTaker taker;
    take_lines(reporter, taker);
    TaskOutcome outcome;
    without_gil([&] {
        // The budget is local to this call, so calls from several Python threads do not wait for
        // each other's core.
        CoreBudget cores(1);
        take_core(cores, [] { return true; });
        outcome = run_task(tasks, tasks.size() - 1, command, reporter, cores);
        give_back_core(cores);
    });
    // The record becomes a str, empty when none was emitted, while the other lines stay bytes.
    return Py_BuildValue("(s#NOOKd)", taker.record.data(), Py_ssize_t(taker.record.size()), lines_of(taker),
                         outcome.converted ? Py_True : Py_False, outcome.skipped ? Py_True : Py_False,
                         (unsigned long long)outcome.pcm_bytes, outcome.audio_seconds);
}

// C++ failures (memory, a file system error thrown) become Python's.
template <typename Call>
PyObject* guarded(Call call) {
    // bad_alloc derives from std::exception, so it has to be caught first to become MemoryError.
    // The handlers may set Python errors because without_gil rethrows only after taking the GIL
    // back.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
        return nullptr;
    }
}

}  // namespace

PyObject* plan_batch(PyObject*, PyObject* args) {
    PyObject* list = nullptr;
    std::vector<std::string> arguments;
    if (!PyArg_ParseTuple(args, "O", &list) || !arguments_of(list, arguments)) return nullptr;
    return guarded([&] { return plan(arguments); });
}

PyObject* parse_conversion(PyObject*, PyObject* args) {
    PyObject* list = nullptr;
    std::vector<std::string> arguments;
    if (!PyArg_ParseTuple(args, "O", &list) || !arguments_of(list, arguments)) return nullptr;
    return guarded([&]() -> PyObject* {
        std::string out;
        std::string err;
        ParsedCommandLine parsed = parse(arguments, out, err);
        if (!parsed.run) {
            PyErr_Format(PyExc_ValueError, "the converter's options are refused: %s", err.c_str());
            return nullptr;
        }
        auto command = std::make_unique<CommandLine>(std::move(parsed.command));
        // Each task names its input and output; a task is one of several.
        command->inputs.clear();
        command->places.clear();
        command->several = true;
        // Ownership passes to the capsule only once it exists; if PyCapsule_New fails, the
        // unique_ptr still frees the command.
        PyObject* capsule = PyCapsule_New(command.get(), COMMAND_CAPSULE, free_command);
        if (capsule != nullptr) command.release();
        return capsule;
    });
}

// Takes a task in the shape plan_batch returns it, behind the capsule from parse_conversion. The
// command is only read, so one capsule can serve many calls.
PyObject* convert_task(PyObject*, PyObject* args) {
    PyObject* capsule = nullptr;
    const char* input = nullptr;
    Py_ssize_t input_size = 0;
    const char* output = nullptr;
    Py_ssize_t output_size = 0;
    int mirrored = 0;
    int replace_existing = 0;
    const char* clashing = nullptr;
    Py_ssize_t clashing_size = 0;
    if (!PyArg_ParseTuple(args, "Oy#y#ppz#", &capsule, &input, &input_size, &output, &output_size, &mirrored,
                          &replace_existing, &clashing, &clashing_size))
        return nullptr;
    // A wrong object or capsule name gives null with the exception set.
    const auto* command = static_cast<const CommandLine*>(PyCapsule_GetPointer(capsule, COMMAND_CAPSULE));
    if (command == nullptr) return nullptr;
    return guarded([&] {
        // Rebuilds just enough of the plan for run_task to see a clash. With clashing input
        // b"x.mp3", x.mp3 becomes task 0 with the same output, and the real task follows with
        // clashes_with 0. With None, "z#" gives a null pointer and the real task stands alone with
        // -1.
        std::vector<FileTask> tasks;
        const std::string output_path(output, size_t(output_size));
        if (clashing != nullptr)
            tasks.push_back({std::string(clashing, size_t(clashing_size)), output_path, false, false, -1});
        tasks.push_back({std::string(input, size_t(input_size)), output_path, mirrored != 0, replace_existing != 0,
                         clashing != nullptr ? 0 : -1});
        return convert(*command, tasks);
    });
}

// Needs no capsule and touches no files: the record is filled from the arguments, its other fields
// keep their defaults, and input_record_json formats it.
PyObject* failure_record(PyObject*, PyObject* args) {
    const char* input = nullptr;
    Py_ssize_t input_size = 0;
    const char* output = nullptr;
    Py_ssize_t output_size = 0;
    const char* reason = nullptr;
    int checksum = 0;
    if (!PyArg_ParseTuple(args, "y#y#sp", &input, &input_size, &output, &output_size, &reason, &checksum))
        return nullptr;
    return guarded([&] {
        InputRecord record;
        record.input.assign(input, size_t(input_size));
        record.output.assign(output, size_t(output_size));
        record.status = InputStatus::failed;
        record.reason = reason;
        const std::string line = input_record_json(record, checksum != 0);
        return PyUnicode_FromStringAndSize(line.data(), Py_ssize_t(line.size()));
    });
}
