"""Converting many MPEG audio files on a Dask distributed cluster, as mp3towav converts a batch.

    python3 -m mp3decoder.batch --scheduler tcp://HOST:8786 -d OUT [mp3towav options] INPUT...
    python3 -m mp3decoder.batch --local 4 -r -d wavs --skip-existing --report report.jsonl archive

The client plans the batch as the converter does: it reads the options, lists the folders (-r), derives each output
and finds outputs that two inputs would share. Each input is then one task, which a worker runs with the converter's
own conversion compiled into this package: the same WAV (or raw) bytes, the same skip rule (--skip-existing), the
same report line. The workers read the inputs and write the outputs by the paths the client lists, so every worker
must see the client's files under the same paths (a shared file system). The client writes the report and prints
each input's result line in the order of the inputs, the converter's messages and the totals; the exit status is 1
while an input failed. A task whose workers died while converting it is run again by the scheduler; an input that
outlasts the scheduler's allowed failures is reported failed and the others go on.

See docs/python.md of the project.
"""
import argparse
import os
import sys
import threading
import time
import uuid

from . import _decoder

__all__ = ["run_batch", "main"]

# Tasks handed to the scheduler at a time: enough to keep a large cluster busy, few enough that a batch of millions
# of files holds bounded memory on the client and the scheduler.
TASKS_IN_FLIGHT = 2000

# Each worker keeps the parsed options of the last batches it ran tasks of, by the batch's token.
_COMMANDS_KEPT = 4
_commands = {}
_commands_lock = threading.Lock()


def _command(token, arguments):
    with _commands_lock:
        command = _commands.get(token)
        if command is None:
            command = _decoder.parse_conversion(arguments)
            while len(_commands) >= _COMMANDS_KEPT:
                del _commands[next(iter(_commands))]
            _commands[token] = command
        return command


def _convert(token, arguments, input, output, mirrored, replace_existing, clashing_input):
    """One task: the converter's conversion of `input` in the worker's process."""
    return _decoder.convert_task(_command(token, arguments), input, output, mirrored, replace_existing,
                                 clashing_input)


def _write_lines(lines):
    for stream, line in lines:
        target = sys.stdout if stream == "stdout" else sys.stderr
        target.flush()
        target.buffer.write(line + b"\n")
        target.buffer.flush()


class _Report:
    """--report FILE: emptied at the start, one whole line written at once as each input ends."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o666) if path else None

    def write(self, line):
        if self.fd is None:
            return
        data = (line + "\n").encode()
        while data:
            data = data[os.write(self.fd, data):]

    def close(self):
        if self.fd is not None:
            os.close(self.fd)


class _Results:
    """Result lines in the order of the inputs, whatever order the tasks end in, and the totals."""

    def __init__(self, count):
        self.count = count
        self.waiting = {}
        self.printed = 0
        self.converted = 0
        self.pcm_bytes = 0
        self.seconds = 0.0

    def add(self, index, result_lines, converted, pcm_bytes, seconds):
        self.converted += converted
        self.pcm_bytes += pcm_bytes
        self.seconds += seconds
        self.waiting[index] = result_lines
        while self.printed in self.waiting:
            _write_lines(self.waiting.pop(self.printed))
            self.printed += 1

    def totals(self, elapsed):
        return (f"Total: {self.converted} of {self.count} files converted, {self.pcm_bytes} bytes, "
                f"{self.seconds:.2f} sec, time {elapsed:.2f} sec")


def _failed_task(task, error, checksum):
    """The report line and messages of an input whose task never ended: its workers died, or the task raised."""
    input, output = task[0], task[1]
    reason = f"the conversion's task failed: {type(error).__name__}: {error}"
    record = _decoder.failure_record(input, output, reason, checksum)
    lines = [("stderr", b"mp3decoder.batch: " + input + b": " + reason.encode(errors="replace")),
             ("stdout", input + b": not converted")]
    return record, lines


def _rerunnable(task):
    """The task as it may run twice: the scheduler runs a finished task again when the worker holding its result
    dies before the client has it. An output that does not exist when its task is handed out can then only be this
    batch's own, which the second run writes again with the same bytes and report line (rather than failing on it,
    as the converter fails on an output it did not write); an output that exists already keeps the converter's rule
    (kept without -f, skipped when complete with --skip-existing) on every run."""
    input, output, mirrored, replace_existing, clashing_input = task
    if not replace_existing and clashing_input is None and not os.path.lexists(output):
        replace_existing = True
    return input, output, mirrored, replace_existing, clashing_input


def _plan(encoded):
    """The converter's plan of the batch, or the exit status of a usage error, which is printed."""
    plan = _decoder.plan_batch(encoded)
    if plan["run"]:
        return plan
    if plan["info"] or plan["standard_stream"]:
        what = "--info" if plan["info"] else "standard input and output ('-')"
        print(f"mp3decoder.batch: {what} cannot be used on a cluster; its tasks convert files", file=sys.stderr)
        return 2
    sys.stdout.buffer.write(plan["out"])
    sys.stdout.flush()
    sys.stderr.buffer.write(plan["err"].replace(b"Run with --help", b"Run mp3towav --help"))
    sys.stderr.flush()
    return plan["exit_status"]


def run_batch(client, arguments):
    """Runs the batch the mp3towav `arguments` (a list of str) describe on the cluster of the distributed `client`;
    returns the exit status: 0 when every input is converted (or was before, with --skip-existing), 1 while one
    failed, 2 after a usage error (printed on standard error)."""
    encoded = [os.fsencode(argument) for argument in arguments]
    plan = _plan(encoded)
    return plan if isinstance(plan, int) else _run(client, encoded, plan)


def _run(client, encoded, plan):
    from distributed import as_completed

    start = time.monotonic()
    _write_lines(plan["problems"])
    tasks = plan["tasks"]
    try:
        report = _Report(os.fsdecode(plan["report"]))
    except OSError as error:
        print(f"mp3towav: {os.fsdecode(plan['report'])}: cannot create: {error.strerror}", file=sys.stderr)
        return 1
    results = _Results(len(tasks))
    token = uuid.uuid4().hex
    # The options go to each worker once, not with every task.
    [shared_arguments] = client.scatter([encoded], broadcast=True, hash=False)
    running = as_completed()
    indices = {}
    submitted = 0

    def submit_more():
        nonlocal submitted
        while submitted < len(tasks) and running.count() < TASKS_IN_FLIGHT:
            future = client.submit(_convert, token, shared_arguments, *_rerunnable(tasks[submitted]), pure=False,
                                   key=f"mp3decoder-convert-{token}-{submitted}")
            indices[future.key] = submitted
            running.add(future)
            submitted += 1

    try:
        submit_more()
        for future in running:
            index = indices.pop(future.key)
            task = tasks[index]
            try:
                record, lines, converted, _, pcm_bytes, seconds = future.result()
            except Exception as error:  # a task's failure is that input's; the others go on
                (record, lines), converted, pcm_bytes, seconds = _failed_task(task, error, plan["checksum"]), 0, 0, 0.0
            report.write(record)
            messages = [line for line in lines if line[0] == "stderr"]
            _write_lines(messages)
            results.add(index, [line for line in lines if line[0] == "stdout"], converted, pcm_bytes, seconds)
            future.release()
            submit_more()
    finally:
        report.close()
    print(results.totals(time.monotonic() - start), flush=True)
    return 0 if plan["listed"] and results.converted == len(tasks) else 1


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m mp3decoder.batch", allow_abbrev=False,
        usage="%(prog)s (--scheduler ADDRESS | --local N) [mp3towav options] INPUT...",
        description="Converts MPEG audio files to WAV on a Dask distributed cluster, one task per file, with the "
                    "converter's bytes, options and report lines (mp3towav --help lists the options). Every worker "
                    "must reach the inputs and DIR under the paths the client names.")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="the cluster's scheduler, e.g. tcp://host:8786")
    where.add_argument("--local", metavar="N", type=int, help="a cluster of N worker processes on this machine")
    return parser


def main(argv=None):
    parser = _parser()
    options, arguments = parser.parse_known_args(argv)
    if not arguments:
        parser.error("no INPUT given")
    if options.local is not None and options.local < 1:
        parser.error("--local takes a number of workers of 1 or more")
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("mp3decoder.batch: Dask distributed is not installed (Debian: python3-distributed)", file=sys.stderr)
        return 2
    encoded = [os.fsencode(argument) for argument in arguments]
    plan = _plan(encoded)
    if isinstance(plan, int):
        return plan
    if options.scheduler is not None:
        with Client(options.scheduler) as client:
            return _run(client, encoded, plan)
    # The cluster's web server on a free port: a machine may run several clusters.
    local = LocalCluster(n_workers=options.local, threads_per_worker=1, processes=True, dashboard_address=":0")
    with local as cluster, Client(cluster) as client:
        return _run(client, encoded, plan)


if __name__ == "__main__":
    # Run from the imported module, so that the tasks name their function as mp3decoder.batch._convert, which every
    # worker imports, rather than as a function of this script.
    from mp3decoder import batch

    sys.exit(batch.main())
