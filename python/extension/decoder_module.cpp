// mp3decoder._decoder: the C reader as a Python type. Every call into the
// reader runs without the GIL; one reader serves one call at a time, and a
// second call from another thread while one runs is refused.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "decoder/mp3decoder.h"
#include "python/extension/batch_task.hpp"
#include "python/extension/diagnostic_log.hpp"
#include "python/extension/python_input.hpp"

namespace {

// The exception classes, filled once by add_errors at import. Each global keeps its own reference
// beside the module's, so class_of and the raising code can use the pointers without asking the
// module for them.
PyObject* error_base;
PyObject* not_mpeg_error;
PyObject* input_error;
PyObject* not_seekable_error;
PyObject* argument_error;
PyObject* saved_index_error;
PyObject* closed_error;

// The arrays numpy receives: the C reader's format, and for float64 its
// float samples widened.
enum class SampleType { int16, int32, float32, float64 };

// Frames per round of a float64 read. The staging buffer holds two channels of them, 8192 floats
// or 32 KiB, however long the caller's read is.
constexpr long long WIDENED_FRAMES = 4096;

// Everything one reader owns. The open hands the C reader the addresses of `log` and, for file
// objects, of `input`, so a state must stay where it was allocated until its reader is closed.
struct ReaderState {
    MP3Reader* reader = nullptr;
    PyObject* name = nullptr;       // the source as error messages name it
    // Doubles as the sign that `memory` is held: close_state releases the view only while this is
    // set, so a second close does not release it twice.
    PyObject* memory_owner = nullptr;
    Py_buffer memory{};             // a buffer read in place, held until the close
    // Holds the file object's methods, the exception one of them raised, and the thread state
    // saved while a call runs without the GIL.
    PythonInput input;
    DiagnosticLog log;
    // Fixed at the open; it decides the reader's sample format, the frame size checked by
    // read_into and whether samples are widened.
    SampleType type = SampleType::float32;
    int channels = 0;               // of the output, once infoMP3 told it
    int sample_rate = 0;
    bool busy = false;              // a call runs without the GIL
    // Made by the first float64 read and reused by later ones; it stays null for the other sample
    // types.
    std::unique_ptr<float[]> widening;
};

// Holds only a pointer because PyObject_New runs no C++ constructors: the members of ReaderState
// need `new` and `delete`, which open_reader and reader_dealloc take care of.
struct ReaderObject {
    PyObject_HEAD ReaderState* state;
};

// The C reader is asked for no doubles: float64 falls to the default with float32, and
// read_widened turns the floats into doubles afterwards.
int format_of(SampleType type) {
    switch (type) {
        case SampleType::int16: return MP3_SAMPLES_S16;
        case SampleType::int32: return MP3_SAMPLES_S32;
        default: return MP3_SAMPLES_FLOAT;
    }
}

// Bytes of one sample in the caller's array, not in the reader's output: float64 counts 8 here
// although the reader delivers 4-byte floats for it.
int bytes_of(SampleType type) { return type == SampleType::int16 ? 2 : type == SampleType::float64 ? 8 : 4; }

// The reader writes low byte first; numpy's arrays are in the host's order.
void to_host_order(void* samples, long long count, int width) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    unsigned char* bytes = static_cast<unsigned char*>(samples);
    // Reverses each sample in place. With a width of 4, sample 3 is bytes 12 to 15, and 12 swaps
    // with 15, 13 with 14.
    for (long long i = 0; i < count; ++i) std::reverse(bytes + i * width, bytes + (i + 1) * width);
#else
    (void)samples;
    (void)count;
    (void)width;
#endif
}

// Runs `call` with the GIL released and returns its result with the GIL held again. The callable
// must not touch Python objects, so callers look up buffers and pointers beforehand and raise
// errors afterwards.
template <typename Call>
auto without_gil(ReaderState& state, Call call) {
    // The saved thread state goes into the input rather than a local variable, because the input
    // is what the file callbacks receive as their data. It is non-null just while the call runs.
    state.input.released = PyEval_SaveThread();
    auto result = call();
    PyEval_RestoreThread(state.input.released);
    state.input.released = nullptr;
    return result;
}

// Maps a reader's code to its exception class. Codes without a class of their own, such as
// MP3_E_MEMORY from read_widened, are raised as the base Error.
PyObject* class_of(long long code) {
    switch (code) {
        case MP3_E_NOT_MPEG: return not_mpeg_error;
        case MP3_E_OPEN:
        case MP3_E_READ:
        case MP3_E_SEEK: return input_error;
        case MP3_E_NOT_SEEKABLE: return not_seekable_error;
        case MP3_E_ARGUMENT: return argument_error;
        case MP3_E_INDEX: return saved_index_error;
        default: return error_base;
    }
}

// Raises the exception of a failed reader call, naming the source; what a
// file object's method raised becomes its cause, and an interruption
// (KeyboardInterrupt, SystemExit) is raised as it is.
PyObject* raise_code(ReaderState& state, long long code) {
    // Taken before the new exception is built, so that the file object's exception leaves the
    // input and cannot be attached to a later, unrelated failure.
    PyObject* cause = take_input_error(state.input);
    if (cause != nullptr && !PyObject_IsInstance(cause, PyExc_Exception)) {
        restore_exception(cause);
        return nullptr;
    }
    // "N" hands the message's reference to the call. If the message cannot be made, the call fails
    // too and the error already set is the one that reaches Python.
    PyObject* error = PyObject_CallFunction(class_of(code), "N", PyUnicode_FromFormat("%U: %s", state.name,
                                                                                      errorTextMP3(int(code))));
    if (error == nullptr) {
        Py_XDECREF(cause);
        return nullptr;
    }
    if (cause != nullptr) {
        // Setting the context and setting the cause each steal a reference, so one more is needed
        // than the one held here.
        Py_INCREF(cause);
        PyException_SetContext(error, cause);
        PyException_SetCause(error, cause);
    }
    restore_exception(error);
    // The result is always null, so a method can return this call directly as its own failure.
    return nullptr;
}

// Refuses a closed reader and one that another thread's call is using.
bool usable(ReaderObject* self) {
    // Must be called with the GIL held, and BusyCall must follow before the GIL is released;
    // otherwise two threads could both find the reader idle. When it refuses, the Python exception
    // is already set.
    ReaderState& state = *self->state;
    if (state.reader == nullptr) {
        PyErr_Format(closed_error, "%U: the reader is closed", state.name);
        return false;
    }
    if (state.busy) {
        PyErr_Format(error_base, "%U: the reader is in use by another call; share a reader between threads only "
                     "under a lock", state.name);
        return false;
    }
    return true;
}

// Marks the reader busy for a scope, so that each return path clears the mark, the failing ones
// included. A file object's method that calls back into its own reader meets the mark too and is
// refused instead of re-entering the C reader.
struct BusyCall {
    explicit BusyCall(ReaderState& state) : state(state) { state.busy = true; }
    ~BusyCall() { state.busy = false; }
    ReaderState& state;
};

// Asks the reader for its description and keeps the two values the arrays depend on. A failure
// leaves them as they were; the caller raises it, since no exception is set here.
int describe(ReaderState& state, MP3Info& info) {
    const int result = without_gil(state, [&] { return infoMP3(state.reader, &info); });
    if (result == 0) {
        state.channels = info.channels;
        state.sample_rate = info.sample_rate;
    }
    return result;
}

// The output's layout, which a stream that starts with one channel fixes only when it is walked.
bool layout_known(ReaderState& state) {
    // Zero channels means not yet asked. After one successful describe, later calls return here
    // without another request to the reader. On a failing request the exception is set before
    // false is returned.
    if (state.channels != 0) return true;
    MP3Info info;
    const int result = describe(state, info);
    if (result < 0) raise_code(state, result);
    return result == 0;
}

// Lets go of the reader first and its source afterwards, since a memory reader uses the buffer in
// place and a callback reader uses the file's methods. The name stays, because a closed reader
// still names itself in ClosedError.
void close_state(ReaderState& state) {
    closeMP3(state.reader);
    state.reader = nullptr;
    if (state.memory_owner != nullptr) {
        PyBuffer_Release(&state.memory);
        Py_CLEAR(state.memory_owner);
    }
    release_file_methods(state.input);
}

void reader_dealloc(PyObject* object) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    // The state is null when open_reader could not allocate it and drops the half-made object.
    if (self->state != nullptr) {
        close_state(*self->state);
        Py_CLEAR(self->state->name);
        delete self->state;
    }
    // Read before the memory is freed. Instances of a type made by PyType_FromSpec own a reference
    // to it, which is given back last.
    PyTypeObject* type = Py_TYPE(object);
    type->tp_free(object);
    Py_DECREF(type);
}

// The default covers mono and also any value outside the three named modes, so the dict gets a
// string in every case.
const char* mode_name(int mode) {
    switch (mode) {
        case MP3_STEREO: return "stereo";
        case MP3_JOINT_STEREO: return "joint stereo";
        case MP3_DUAL_CHANNEL: return "dual channel";
        default: return "mono";
    }
}

PyObject* reader_info(PyObject* object, PyObject*) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    if (!usable(self)) return nullptr;
    BusyCall call(*self->state);
    MP3Info info;
    const int result = describe(*self->state, info);
    if (result < 0) return raise_code(*self->state, result);
    // "L" must stay paired with the long long fields and "i" with the ints, as the variable
    // arguments are not converted. "O" takes its own reference to True or False.
    return Py_BuildValue("{s:i,s:i,s:L,s:O,s:i,s:s,s:s,s:i,s:O,s:i,s:i,s:L,s:O}", "sample_rate", info.sample_rate,
                         "channels", info.channels, "frames", info.samples, "exact",
                         info.samples_exact ? Py_True : Py_False, "layer", info.layer, "version",
                         versionNameMP3(info.version), "mode", mode_name(info.channel_mode), "bitrate",
                         info.bitrate_kbps, "vbr", info.bitrate_varies ? Py_True : Py_False, "encoder_delay",
                         info.encoder_delay, "encoder_padding", info.encoder_padding, "stream_bytes",
                         info.stream_bytes, "seekable", info.seekable ? Py_True : Py_False);
}

// Keys of the common fields, in the order of the MP3_TAG_ constants.
constexpr const char* FIELD_KEYS[MP3_TAG_FIELDS] = {"title", "artist", "album", "album_artist", "track",
                                                    "disc", "date", "genre", "comment", "composer"};

// Sets `key` of `dict` to a new reference, which it consumes; false on failure.
bool put(PyObject* dict, const char* key, PyObject* value) {
    // A null value is the failure of the call that made it, with its exception set, so callers can
    // pass a conversion's result without checking it first.
    if (value == nullptr) return false;
    const int result = PyDict_SetItemString(dict, key, value);
    // The dict took its own reference, so the caller's is dropped whether or not the insertion
    // succeeded.
    Py_DECREF(value);
    return result == 0;
}

// Appends a new reference to `list`, consuming it; false on failure.
bool append_to(PyObject* list, PyObject* item) {
    if (item == nullptr) return false;
    const int result = PyList_Append(list, item);
    Py_DECREF(item);
    return result == 0;
}

// The library gives valid UTF-8; "replace" keeps a fault there from failing the call.
PyObject* utf8(const char* text) { return PyUnicode_DecodeUTF8(text, Py_ssize_t(std::strlen(text)), "replace"); }

PyObject* common_fields(const MP3Tags* tags) {
    PyObject* fields = PyDict_New();
    if (fields == nullptr) return nullptr;
    for (int field = 0; field < MP3_TAG_FIELDS; ++field) {
        const char* value = tagFieldMP3(tags, field);
        // A field with empty text gets no key, so Python sees a missing key rather than an empty
        // string. The index chooses both the tag's field and its entry in FIELD_KEYS, so the two
        // orders must agree.
        if (*value != '\0' && !put(fields, FIELD_KEYS[field], utf8(value))) {
            Py_DECREF(fields);
            return nullptr;
        }
    }
    return fields;
}

// "N" passes the three new strings on without another reference. If one could not be made, the
// tuple is not made either and the exception stays set.
PyObject* text_tuple(const MP3TagText& text) {
    return Py_BuildValue("(NNN)", utf8(text.id), utf8(text.description), utf8(text.value));
}

// Carries where the picture lies in the input, as offset and byte count, and not the picture's
// bytes. The last item tells whether the stored bytes are unsynchronised.
PyObject* picture_tuple(const MP3Picture& picture) {
    return Py_BuildValue("(iNNLLO)", picture.type, utf8(picture.mime_type), utf8(picture.description),
                         picture.data_offset, picture.data_bytes, picture.unsynchronised ? Py_True : Py_False);
}

// A list of the tags' records, `count` of them, each as `tuple` makes it.
template <typename Record>
PyObject* record_list(const MP3Tags* tags, int count, int (*get)(const MP3Tags*, int, Record*),
                      PyObject* (*tuple)(const Record&)) {
    PyObject* list = PyList_New(0);
    if (list == nullptr) return nullptr;
    for (int i = 0; i < count; ++i) {
        Record record;
        // A record that `get` declines with 0 is left out, so the list can be shorter than
        // `count`. A record that cannot be converted fails the whole list.
        if (get(tags, i, &record) && !append_to(list, tuple(record))) {
            Py_DECREF(list);
            return nullptr;
        }
    }
    return list;
}

// tags() -> {"fields", "texts", "pictures"}: the tags the reader read at its open.
PyObject* reader_tags(PyObject* object, PyObject*) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    if (!usable(self)) return nullptr;
    const MP3Tags* tags = nullptr;
    // The tags are reached through a pointer the reader hands out and are copied into Python
    // objects here, so the returned dict does not depend on the reader staying open.
    const int result = tagsMP3(self->state->reader, &tags);
    if (result < 0) return raise_code(*self->state, result);
    // Each "N" value may be null after a failure; Py_BuildValue then returns null and releases the
    // other parts.
    return Py_BuildValue("{s:N,s:N,s:N}", "fields", common_fields(tags), "texts",
                         record_list(tags, tagTextCountMP3(tags), tagTextMP3, text_tuple), "pictures",
                         record_list(tags, pictureCountMP3(tags), pictureMP3, picture_tuple));
}

// Fills `out` with doubles by way of the float buffer, in rounds of at most WIDENED_FRAMES. For
// 10000 frames the rounds are 4096, 4096 and 1808. It runs without the GIL, hence the nothrow
// allocation and the returned code instead of a Python exception.
long long read_widened(ReaderState& state, double* out, long long frames) {
    if (state.widening == nullptr) state.widening.reset(new (std::nothrow) float[size_t(WIDENED_FRAMES * 2)]);
    if (state.widening == nullptr) return MP3_E_MEMORY;
    long long done = 0;
    while (done < frames) {
        const long long wanted = std::min(WIDENED_FRAMES, frames - done);
        const long long got = readMP3(state.reader, state.widening.get(), wanted);
        // Frames already widened count for more than the failure: they are returned, and
        // reader_read_into asks for the code afterwards. A failure in the first round is returned
        // at once.
        if (got < 0) return done > 0 ? done : got;
        const long long samples = got * state.channels;
        // The bytes are put in host order while they are still 4-byte floats; after the widening
        // their layout would be that of a double.
        to_host_order(state.widening.get(), samples, 4);
        // Samples are interleaved, so the offset counts channels: after 4096 stereo frames the
        // next round starts at double 8192.
        double* into = out + done * state.channels;
        for (long long i = 0; i < samples; ++i) into[i] = state.widening[size_t(i)];
        done += got;
        // A short round means the end of the stream or a failing input, and asking again is left
        // to the caller.
        if (got < wanted) break;
    }
    return done;
}

// read_into(buffer, frames): reads up to `frames` sample frames into the
// writable, contiguous buffer, which must hold them; returns the frames read.
PyObject* reader_read_into(PyObject* object, PyObject* args) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    Py_buffer view;
    long long frames;
    // Arguments are parsed before the reader is checked, because converting an integer may run
    // Python code. From here on the view is held, and each path below leads to its one release at
    // the end.
    if (!PyArg_ParseTuple(args, "w*L", &view, &frames)) return nullptr;
    PyObject* result = nullptr;
    if (usable(self)) {
        ReaderState& state = *self->state;
        BusyCall call(state);
        if (layout_known(state)) {
            // Not zero, because layout_known has just made sure of the channels. Stereo float64
            // gives 16 bytes a frame, stereo int16 gives 4.
            const long long frame_bytes = (long long)bytes_of(state.type) * state.channels;
            // Divides the buffer instead of multiplying the frames, so a huge count cannot
            // overflow. A buffer of 100 bytes holds 6 stereo float64 frames: 100 / 16, rounded
            // down.
            if (frames < 0 || frames > view.len / frame_bytes) {
                PyErr_Format(argument_error, "%U: %lld frames do not fit a buffer of %zd bytes", state.name, frames,
                             view.len);
            } else {
                const long long got = without_gil(state, [&] {
                    long long read = state.type == SampleType::float64
                                         ? read_widened(state, static_cast<double*>(view.buf), frames)
                                         : readMP3(state.reader, view.buf, frames);
                    // The float64 path has already put its floats in host order, and reversing
                    // again here would undo the order of the doubles.
                    if (read > 0 && state.type != SampleType::float64) {
                        to_host_order(view.buf, read * state.channels, bytes_of(state.type));
                    }
                    // A read cut short by a failing input returns its frames and keeps the code for the
                    // next call: asked here, so that a failure is never taken for the stream's end.
                    if (read >= 0 && read < frames) {
                        // Asks for zero frames, so nothing more is written to the buffer; just the
                        // kept code matters. At a plain end of the stream there is none and the
                        // short count stands.
                        const long long failure = readMP3(state.reader, view.buf, 0);
                        if (failure < 0) read = failure;
                    }
                    return read;
                });
                // Raised after the GIL is back. A count of 0 for a positive request therefore
                // means the end of the stream.
                result = got < 0 ? raise_code(state, got) : PyLong_FromLongLong(got);
            }
        }
    }
    PyBuffer_Release(&view);
    return result;
}

PyObject* reader_seek(PyObject* object, PyObject* arg) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    // Converted before the reader is checked, since an object's __index__ may run Python code,
    // which could even close this reader.
    const long long sample = PyLong_AsLongLong(arg);
    // -1 is also a number that converts properly, so the pending exception tells the two apart. A
    // real -1 goes on to seekSampleMP3.
    if (sample == -1 && PyErr_Occurred()) return nullptr;
    if (!usable(self)) return nullptr;
    ReaderState& state = *self->state;
    BusyCall call(state);
    Py_CLEAR(state.input.error);   // a failure before the seek is over
    const int result = without_gil(state, [&] { return seekSampleMP3(state.reader, sample); });
    if (result < 0) return raise_code(state, result);
    Py_RETURN_NONE;
}

PyObject* reader_tell(PyObject* object, PyObject*) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    if (!usable(self)) return nullptr;
    // The GIL stays held for this one question, so no other thread's call can start during it and
    // no BusyCall is needed.
    return PyLong_FromLongLong(tellMP3(self->state->reader));
}

PyObject* reader_clipped(PyObject* object, PyObject*) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    if (!usable(self)) return nullptr;
    return PyLong_FromLongLong(clippedSamplesMP3(self->state->reader));
}

// The loudness of the output from the position to the end, as a tuple
// (integrated LUFS, range LU, true peak dBTP); -inf where nothing lies
// above the gate.
PyObject* reader_loudness(PyObject* object, PyObject*) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    if (!usable(self)) return nullptr;
    ReaderState& state = *self->state;
    BusyCall call(state);
    MP3Loudness loudness{};
    const int result = without_gil(state, [&] { return loudnessMP3(state.reader, &loudness); });
    if (result < 0) return raise_code(state, result);
    return Py_BuildValue("(ddd)", loudness.integrated_lufs, loudness.range_lu, loudness.true_peak_dbtp);
}

// Asks twice: with a null destination for the size, then with a bytes object of that size to fill.
// The reader stays marked busy across both, so no other call can change it in between.
PyObject* reader_save_index(PyObject* object, PyObject*) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    if (!usable(self)) return nullptr;
    ReaderState& state = *self->state;
    BusyCall call(state);
    size_t size = 0;
    int result = without_gil(state, [&] { return saveIndexMP3(state.reader, nullptr, &size); });
    if (result < 0) return raise_code(state, result);
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size));
    if (bytes == nullptr) return nullptr;
    result = saveIndexMP3(state.reader, PyBytes_AS_STRING(bytes), &size);
    if (result < 0) {
        // The half-filled bytes object has not been handed out and is dropped before the error is
        // raised.
        Py_DECREF(bytes);
        return raise_code(state, result);
    }
    return bytes;
}

PyObject* reader_load_index(PyObject* object, PyObject* args) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    Py_buffer view;
    if (!PyArg_ParseTuple(args, "y*", &view)) return nullptr;
    PyObject* result = nullptr;
    if (usable(self)) {
        ReaderState& state = *self->state;
        BusyCall call(state);
        // The buffer view is held until the call has returned, which keeps the data in place while
        // other Python threads run.
        const int loaded = without_gil(state, [&] { return loadIndexMP3(state.reader, view.buf, size_t(view.len)); });
        if (loaded < 0) {
            raise_code(state, loaded);
        } else {
            result = Py_NewRef(Py_None);
        }
    }
    // Reached on success, on a refused reader and on a rejected index alike, so the caller's
    // buffer does not stay locked.
    PyBuffer_Release(&view);
    return result;
}

// take_diagnostics() -> (records, count): the records reported since the
// last call, and every diagnostic since the open; ([], -1) while another
// thread's call runs (its sink may be adding to them) or once closed.
PyObject* reader_take_diagnostics(PyObject* object, PyObject*) {
    ReaderState& state = *reinterpret_cast<ReaderObject*>(object)->state;
    // Answers with a count of -1 where usable would raise, so asking for diagnostics never fails
    // merely because the reader is busy or closed. `busy` comes first, as the log may be growing
    // during a call.
    if (state.busy || state.reader == nullptr) return Py_BuildValue("([]i)", -1);
    PyObject* records = hand_over_diagnostics(state.log);
    if (records == nullptr) return nullptr;
    return Py_BuildValue("(NL)", records, readerDiagnosticsMP3(state.reader));
}

PyObject* reader_close(PyObject* object, PyObject*) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    ReaderState& state = *self->state;
    // Closing a closed reader is no error: usable is asked just while a reader exists, so the one
    // refusal left is a call still running.
    if (state.reader != nullptr && !usable(self)) return nullptr;
    close_state(state);
    Py_RETURN_NONE;
}

PyObject* reader_closed(PyObject* object, void*) {
    // Reads the pointer alone, so it answers during another thread's call as well.
    return PyBool_FromLong(reinterpret_cast<ReaderObject*>(object)->state->reader == nullptr);
}

// Serves two properties, told apart by the closure pointer: null asks for the channels, anything
// else for the sample rate. The first use may have to ask the reader for the layout, hence the
// BusyCall in a getter.
PyObject* reader_layout(PyObject* object, void* which) {
    ReaderObject* self = reinterpret_cast<ReaderObject*>(object);
    if (!usable(self)) return nullptr;
    BusyCall call(*self->state);
    if (!layout_known(*self->state)) return nullptr;
    return PyLong_FromLong(which != nullptr ? self->state->sample_rate : self->state->channels);
}

PyMethodDef reader_methods[] = {
    {"info", reader_info, METH_NOARGS, "The stream's description as a dict (walks a seekable input once)."},
    {"tags", reader_tags, METH_NOARGS,
     "tags() -> {'fields': {key: text}, 'texts': [(id, description, value)], "
     "'pictures': [(type, mime, description, offset, bytes, unsynchronised)]}"},
    {"read_into", reader_read_into, METH_VARARGS, "read_into(buffer, frames) -> frames read"},
    {"seek", reader_seek, METH_O, "seek(sample): exact, forward and back"},
    {"tell", reader_tell, METH_NOARGS, "The position of the next sample read, per channel."},
    {"clipped", reader_clipped, METH_NOARGS,
     "Integer samples clipped to their range since the open or the last seek (clippedSamplesMP3)."},
    {"save_index", reader_save_index, METH_NOARGS, "The seek index as bytes."},
    {"loudness", reader_loudness, METH_NOARGS,
     "loudness() -> (integrated LUFS, range LU, true peak dBTP) from the position to the end"},
    {"load_index", reader_load_index, METH_VARARGS, "load_index(data): takes a saved index instead of the walk."},
    {"take_diagnostics", reader_take_diagnostics, METH_NOARGS,
     "take_diagnostics() -> (records reported since the last call as (code, frame, byte, text) tuples, "
     "the count of every diagnostic since the open); ([], -1) while a call runs or once closed."},
    {"close", reader_close, METH_NOARGS, "Closes the input and frees the reader."},
    {nullptr, nullptr, 0, nullptr},
};

// Lends its address as the non-null closure of `sample_rate`; its value is not read.
char sample_rate_tag;

PyGetSetDef reader_properties[] = {
    {"closed", reader_closed, nullptr, "True once closed.", nullptr},
    {"channels", reader_layout, nullptr, "The output's channel count.", nullptr},
    {"sample_rate", reader_layout, nullptr, "The output's sampling frequency in Hz.", &sample_rate_tag},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot reader_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(reader_dealloc)},
    {Py_tp_methods, reader_methods},
    {Py_tp_getset, reader_properties},
    {Py_tp_doc, const_cast<char*>("A reader of one MPEG audio stream; made by open_reader.")},
    {0, nullptr},
};

// The default flags leave out the base-type flag, so Python code cannot subclass Reader, and the
// garbage-collection flag, so the type has no traverse function.
PyType_Spec reader_spec = {"mp3decoder._decoder.Reader", sizeof(ReaderObject), 0, Py_TPFLAGS_DEFAULT, reader_slots};
// Made at import; open_reader allocates its objects from it.
PyObject* reader_type;

bool sample_type_of(const char* name, SampleType& type) {
    const struct {
        const char* name;
        SampleType type;
    } names[] = {{"int16", SampleType::int16}, {"int32", SampleType::int32}, {"float32", SampleType::float32},
                 {"float64", SampleType::float64}};
    for (const auto& entry : names) {
        // Compares the characters, not the pointers. An unknown name leaves `type` untouched, so
        // the caller must not use it after false.
        if (std::string_view(name) == entry.name) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

// Holds what the source needs for the reader's life: a buffer's view, a
// file object's methods.
int hold_source(ReaderState& state, const char* kind, PyObject* source, long long base) {
    const std::string_view which(kind);
    if (which == "memory") {
        // Asks for one plain run of bytes. The view is taken once and covers the open and each
        // later read, which use the memory in place.
        if (PyObject_GetBuffer(source, &state.memory, PyBUF_SIMPLE) != 0) return -1;
        state.memory_owner = Py_NewRef(source);
        return 0;
    }
    if (which == "file" || which == "stream") return take_file_methods(state.input, source, which == "file", base);
    // Only the type is checked and nothing is kept, since the path is needed during the open
    // alone. The comma expression sets the exception and yields -1.
    if (which == "path") return PyBytes_Check(source) ? 0 : (PyErr_SetString(PyExc_TypeError, "a path as bytes"), -1);
    PyErr_Format(PyExc_ValueError, "unknown source kind %s", kind);
    return -1;
}

// Expects hold_source to have accepted the same kind: the path is read without a type check, and
// any kind but "memory" and "path" goes to the callbacks. Returns the reader's code and sets no
// exception.
int open_source(ReaderState& state, const char* kind, PyObject* source, long long size,
                const MP3ReaderOptions& options) {
    const std::string_view which(kind);
    if (which == "memory") {
        return without_gil(state, [&] { return openMemoryMP3(&state.reader, state.memory.buf, size_t(state.memory.len), &options); });
    }
    if (which == "path") {
        // Points into the bytes object, which the argument tuple of open_reader keeps alive while
        // the GIL is released.
        const char* path = PyBytes_AS_STRING(source);
        return without_gil(state, [&] { return openFileMP3(&state.reader, path, &options); });
    }
    return without_gil(state, [&] {
        // Without a seek method the reader gets a null callback, which marks the input as one that
        // is read once.
        return openCallbacksMP3(&state.reader, read_python_file, state.input.seek != nullptr ? seek_python_file : nullptr,
                                &state.input, size, &options);
    });
}

// open_reader(kind, source, name, dtype, channels, gapless, ignore_crc, base, size, sample_rate, dual, gain):
// kind "path" (source: bytes), "memory" (a buffer), "file" (a seekable
// file object standing at `base`, `size` bytes behind it, -1 unknown) or
// "stream" (a file object read once).
PyObject* open_reader(PyObject*, PyObject* args) {
    const char* kind;
    PyObject* source;
    PyObject* name;
    const char* dtype;
    int channels, gapless, ignore_crc, sample_rate, dual;
    long long base, size;
    double gain;
    // "U" insists on a str for the name, which the "%U" of the error messages relies on. The
    // objects and strings are borrowed from `args`, so the name needs its own reference below.
    if (!PyArg_ParseTuple(args, "sOUsippLLiid", &kind, &source, &name, &dtype, &channels, &gapless, &ignore_crc,
                          &base, &size, &sample_rate, &dual, &gain)) {
        return nullptr;
    }
    SampleType type;
    if (!sample_type_of(dtype, type)) return PyErr_Format(argument_error, "unknown dtype %s", dtype);
    ReaderObject* self = PyObject_New(ReaderObject, reinterpret_cast<PyTypeObject*>(reader_type));
    if (self == nullptr) return nullptr;
    // PyObject_New leaves this field unset, so it is assigned, even if only to null, before
    // anything can drop the object: reader_dealloc looks at it.
    self->state = new (std::nothrow) ReaderState;
    if (self->state == nullptr) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    ReaderState& state = *self->state;
    state.name = Py_NewRef(name);
    state.type = type;
    MP3ReaderOptions options{};
    options.sample_format = format_of(type);
    options.channels = channels;
    options.sample_rate = sample_rate;
    options.dual_channel = dual;
    options.gain_db = gain;
    options.gapless = gapless ? MP3_GAPLESS_ON : MP3_GAPLESS_OFF;
    options.ignore_crc = ignore_crc;
    // The sink is in place before the open, so diagnostics of the opening itself are logged too
    // and wait for the first take_diagnostics.
    options.sink = log_diagnostic;
    options.sink_data = &state.log;
    // From here on one Py_DECREF undoes everything, since reader_dealloc releases whatever part of
    // the source was taken.
    if (hold_source(state, kind, source, base) != 0) {
        Py_DECREF(self);
        return nullptr;
    }
    // No BusyCall is needed although the GIL is released: the object has not been returned yet, so
    // no other thread can call it.
    const int opened = open_source(state, kind, source, size, options);
    if (opened < 0) {
        // Raised before the object is dropped, because the message needs the state's name and the
        // cause comes from its input.
        raise_code(state, opened);
        Py_DECREF(self);
        return nullptr;
    }
    return reinterpret_cast<PyObject*>(self);
}

PyMethodDef module_methods[] = {
    {"open_reader", open_reader, METH_VARARGS,
     "open_reader(kind, source, name, dtype, channels, gapless, ignore_crc, base, size, sample_rate, dual, gain) -> Reader"},
    {"plan_batch", plan_batch, METH_VARARGS,
     "plan_batch(arguments) -> dict: the converter's plan of a batch (its tasks, the listing's problems, the report)"},
    {"parse_conversion", parse_conversion, METH_VARARGS,
     "parse_conversion(arguments) -> the converter's command line, for convert_task"},
    {"convert_task", convert_task, METH_VARARGS,
     "convert_task(command, input, output, mirrored, replace_existing, clashing_input) -> "
     "(report line, [(stream, line)], converted, skipped, pcm_bytes, seconds)"},
    {"failure_record", failure_record, METH_VARARGS,
     "failure_record(input, output, reason, checksum) -> the report line of an input whose task failed"},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 says that the module keeps its state in globals, here the exception classes and
// reader_type, and so does not support sub-interpreters.
PyModuleDef module_definition = {PyModuleDef_HEAD_INIT, "mp3decoder._decoder",
                                 "The mp3decoder library's reader; the package mp3decoder is its interface.", -1,
                                 module_methods, nullptr, nullptr, nullptr, nullptr};

// Makes mp3decoder.NAME with the bases given and adds it to the module.
PyObject* add_error(PyObject* module, const char* name, PyObject* bases, const char* doc) {
    // The classes carry the package's name, not that of this extension module, so tracebacks show
    // mp3decoder.Error.
    std::string full = std::string("mp3decoder.") + name;
    PyObject* error = PyErr_NewExceptionWithDoc(full.c_str(), doc, bases, nullptr);
    Py_DECREF(bases);
    // PyModule_AddObject takes over the extra reference when it succeeds; the first one stays with
    // the global that receives the result.
    if (error == nullptr || PyModule_AddObject(module, name, Py_NewRef(error)) != 0) return nullptr;
    return error;
}

// Builds the classes from the base outwards. Each also derives from a built-in exception, so
// `except ValueError` catches an ArgumentError and `except OSError` an InputError.
bool add_errors(PyObject* module) {
    PyObject* io = PyImport_ImportModule("io");
    if (io == nullptr) return false;
    PyObject* unsupported = PyObject_GetAttrString(io, "UnsupportedOperation");
    Py_DECREF(io);
    if (unsupported == nullptr) return false;
    error_base = add_error(module, "Error", Py_BuildValue("(O)", PyExc_Exception),
                           "The base of every exception of mp3decoder.");
    // Checked at once because the next classes name it as a base; input_error is checked early for
    // the same reason. The classes that nothing derives from are checked together at the end.
    if (error_base == nullptr) return false;
    not_mpeg_error = add_error(module, "NotMPEGError", Py_BuildValue("(OO)", error_base, PyExc_ValueError),
                               "The input holds no MPEG audio frame.");
    input_error = add_error(module, "InputError", Py_BuildValue("(OO)", error_base, PyExc_OSError),
                            "The input cannot be opened, read or repositioned; a file object's own exception is "
                            "the cause.");
    if (input_error == nullptr) return false;
    // Deriving from io.UnsupportedOperation lets code written for Python's own file objects catch
    // a refused seek without knowing this package.
    not_seekable_error = add_error(module, "NotSeekableError", Py_BuildValue("(OO)", input_error, unsupported),
                                   "A seek, or a seek index, on an input that is read once.");
    Py_DECREF(unsupported);
    argument_error = add_error(module, "ArgumentError", Py_BuildValue("(OO)", error_base, PyExc_ValueError),
                               "An argument or option out of range, or a source of no known kind.");
    saved_index_error = add_error(module, "SavedIndexError", Py_BuildValue("(OO)", error_base, PyExc_ValueError),
                                  "A saved index of another stream, of other options, or damaged.");
    closed_error = add_error(module, "ClosedError", Py_BuildValue("(OO)", error_base, PyExc_ValueError),
                             "A call on a closed reader.");
    return not_mpeg_error && not_seekable_error && argument_error && saved_index_error && closed_error;
}

}  // namespace

// Runs once at import: the Reader type, then the exceptions, then the version string. If any step
// fails the module is dropped and the import raises that step's exception.
PyMODINIT_FUNC PyInit__decoder() {
    PyObject* module = PyModule_Create(&module_definition);
    if (module == nullptr) return nullptr;
    reader_type = PyType_FromSpec(&reader_spec);
    if (reader_type == nullptr || PyModule_AddObject(module, "Reader", Py_NewRef(reader_type)) != 0 ||
        !add_errors(module) || PyModule_AddStringConstant(module, "library_version", versionMP3()) != 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
