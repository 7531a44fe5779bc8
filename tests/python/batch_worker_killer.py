"""A Dask worker plugin for the batch tests: the worker that starts a chosen conversion task first kills its own
process at once, as a machine lost mid-run would end. Only one worker is ever killed: a marker file, made
exclusively, names the task it died on."""
import os
import signal

from distributed import WorkerPlugin


class KillAtTask(WorkerPlugin):
    name = "kill-at-task"

    def __init__(self, marker, first_index):
        self.marker = str(marker)
        self.first_index = first_index

    def transition(self, key, start, finish, **kwargs):
        if finish != "executing" or not str(key).startswith("mp3decoder-convert-"):
            return
        if int(str(key).rsplit("-", 1)[1]) < self.first_index:
            return
        try:
            descriptor = os.open(self.marker, os.O_WRONLY | os.O_CREAT | os.O_EXCL)
        except FileExistsError:
            return
        os.write(descriptor, str(key).encode())
        os.close(descriptor)
        os.kill(os.getpid(), signal.SIGKILL)
