"""mp3decoder.batch on a local Dask cluster against the converter on the same inputs: the outputs' bytes, the report
lines, the result lines, the resume rule, the options, and a worker killed in the middle of a batch."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

from batch_tree import LISTED, convert, files_below, make_tree, records
from conftest import FIXTURES

try:
    import distributed
except ImportError:
    pytest.skip("Dask distributed (Debian's python3-distributed) is not installed: mp3decoder.batch is not tested",
                allow_module_level=True)

from mp3decoder import batch

# Dask's event loop on this Python uses a call its Tornado deprecates.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")



def run_batch_program(arguments, cwd, cluster=("--local", "2")):
    """python3 -m mp3decoder.batch, on a cluster of its own by default: (exit status, stdout lines, stderr lines)."""
    package_folder = str(Path(batch.__file__).resolve().parents[1])
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([package_folder, os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, "-m", "mp3decoder.batch", *cluster, *arguments], cwd=cwd,
                          capture_output=True, env=environment)
    return done.returncode, done.stdout.decode().splitlines(), done.stderr.decode().splitlines()


def with_output_folder(record, folder):
    """A converter's report record as it reads with its outputs under `folder` instead."""
    return dict(record, output=folder + record["output"].split("/", 1)[1])


def decoder_lines(lines):
    """The lines of the conversions themselves, without the cluster's own log lines."""
    return sorted(line for line in lines if line.startswith(("mp3towav: ", "archive/")))


@pytest.fixture(scope="module")
def batch_tree(tmp_path_factory):
    """The tree, and the converter's run over it: outputs in conv/, report conv.jsonl."""
    root = tmp_path_factory.mktemp("batch")
    make_tree(root)
    reference = convert(["-r", "-d", "conv", "--report", "conv.jsonl", "--checksum", "archive"], root)
    assert reference[0] == 1
    return root, reference


@pytest.fixture(scope="module")
def cluster_client():
    local = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0")
    with local as cluster, distributed.Client(cluster) as client:
        yield client


def assert_same_outputs(root, folder):
    converted = files_below(root / "conv")
    assert len(converted) == LISTED - 1
    assert files_below(root / folder) == converted
    for name in converted:
        assert (root / folder / name).read_bytes() == (root / "conv" / name).read_bytes(), name


def test_a_batch_gives_the_converters_outputs_report_and_lines_and_a_rerun_skips_everything(batch_tree):
    root, (_, converter_out, converter_err) = batch_tree
    status, out, err = run_batch_program(["-r", "-d", "dask", "--report", "dask.jsonl", "--checksum", "archive"], root)
    assert status == 1, err
    assert_same_outputs(root, "dask")
    reported = records(root / "dask.jsonl")
    expected = {name: with_output_folder(record, "dask/") for name, record in records(root / "conv.jsonl").items()}
    assert len(reported) == LISTED
    assert reported == expected
    assert [record["status"] for record in reported.values()].count("converted") == LISTED - 1
    assert reported["archive/broken.mp3"]["status"] == "failed"
    assert reported["archive/one/deeper/damaged.mp3"]["diagnostics"]
    # The result lines in the order of the inputs, the totals but for the time, every message of the conversions.
    assert out[:-1] == [line.replace(" -> conv/", " -> dask/") for line in converter_out[:-1]]
    assert out[-1].split(", time")[0] == converter_out[-1].split(", time")[0]
    assert out[-1].startswith(f"Total: {LISTED - 1} of {LISTED} files converted")
    assert decoder_lines(err) == decoder_lines(converter_err)

    times = {name: (root / "dask" / name).stat().st_mtime_ns for name in files_below(root / "dask")}
    status, out, err = run_batch_program(
        ["-r", "-d", "dask", "--skip-existing", "--report", "dask.jsonl", "--checksum", "archive"], root)
    assert status == 1, err
    again = records(root / "dask.jsonl")
    assert [record["status"] for record in again.values()].count("skipped") == LISTED - 1
    assert again["archive/broken.mp3"]["status"] == "failed"
    assert {name: (root / "dask" / name).stat().st_mtime_ns for name in files_below(root / "dask")} == times
    convert(["-r", "-d", "conv", "--skip-existing", "--report", "conv-again.jsonl", "--checksum", "archive"], root)
    expected = {name: with_output_folder(record, "dask/")
                for name, record in records(root / "conv-again.jsonl").items()}
    assert again == expected


# Options of the conversion, each run by the converter and by the batch on the same inputs.
OPTIONS = [
    pytest.param(["-b", "24"], id="24-bit"),
    pytest.param(["--float", "--no-tags"], id="float-without-tags"),
    pytest.param(["--raw"], id="raw"),
    pytest.param(["--mono", "--rate", "22050", "--gapless"], id="mono-resampled-gapless"),
]


@pytest.mark.parametrize("options", OPTIONS)
def test_the_conversion_options_give_the_converters_bytes(batch_tree, cluster_client, options, tmp_path):
    root = batch_tree[0]
    inputs = [str(root / name) for name in ("archive/two/tagged.mp3", "archive/one/episode.mp3",
                                            "archive/two/episode.mp3")]
    inputs.append(str((FIXTURES / "layer2_48000_stereo_192.mp2").resolve()))
    (tmp_path / "conv").mkdir()
    (tmp_path / "dask").mkdir()
    # The two episodes would share an output, which the second may not take: both runs exit 1 for it.
    status, _, err = convert(["-q", *options, "-d", str(tmp_path / "conv"), *inputs], tmp_path)
    assert status == 1, err
    assert batch.run_batch(cluster_client, ["-q", *options, "-d", str(tmp_path / "dask"), *inputs]) == 1
    names = files_below(tmp_path / "conv")
    assert len(names) == 3
    assert files_below(tmp_path / "dask") == names
    for name in names:
        assert (tmp_path / "dask" / name).read_bytes() == (tmp_path / "conv" / name).read_bytes(), name


def test_the_program_joins_a_running_cluster_with_scheduler(batch_tree, cluster_client, tmp_path):
    root = batch_tree[0]
    # The workers run in another folder than this program: the names they take must be absolute.
    status, out, err = run_batch_program(["--scheduler", cluster_client.scheduler.address, "-r", "-d",
                                          str(tmp_path / "dask"), str(root / "archive" / "two")], tmp_path,
                                         cluster=[])
    assert status == 0, err
    names = [name for name in files_below(root / "conv") if name.startswith("archive/two/")]
    assert len(names) == 14
    assert files_below(tmp_path / "dask") == [name[len("archive/"):] for name in names]
    for name in names:
        assert (tmp_path / "dask" / name[len("archive/"):]).read_bytes() == (root / "conv" / name).read_bytes()
    assert out[-1].startswith("Total: 14 of 14 files converted")


@pytest.mark.parametrize("arguments, message", [
    (["--info", "archive"], "--info cannot be used on a cluster"),
    (["-d", "out", "-"], "standard input and output ('-') cannot be used"),
    (["-b", "12", "x.mp3"], "mp3towav: "),
    (["-r", "archive"], "-r needs -d DIR"),
])
def test_usage_errors_are_refused_before_any_cluster_starts(arguments, message, capsys):
    assert batch.main(["--scheduler", "tcp://192.0.2.1:8786", *arguments]) == 2
    assert message in capsys.readouterr().err


def test_a_worker_killed_in_the_middle_of_a_batch_loses_no_file(batch_tree, cluster_client, tmp_path):
    from batch_worker_killer import KillAtTask

    root = batch_tree[0]
    marker = tmp_path / "killed"
    workers_before = set(cluster_client.run(os.getpid).values())
    cluster_client.register_worker_plugin(KillAtTask(marker, first_index=10))
    output = tmp_path / "dask"
    status = batch.run_batch(cluster_client, ["-q", "-r", "-d", str(output), "--report", str(tmp_path / "r.jsonl"),
                                              str(root / "archive")])
    assert status == 1
    killed_key = marker.read_text()   # the worker died as it took this task
    assert int(killed_key.rsplit("-", 1)[1]) >= 10
    cluster_client.wait_for_workers(2)
    assert set(cluster_client.run(os.getpid).values()) != workers_before
    converted = files_below(root / "conv")
    assert files_below(output) == converted
    for name in converted:
        assert (output / name).read_bytes() == (root / "conv" / name).read_bytes(), name
    reported = records(tmp_path / "r.jsonl")
    assert len(reported) == LISTED
    assert [record["status"] for record in reported.values()].count("converted") == LISTED - 1


def test_an_input_whose_workers_keep_dying_is_reported_failed_and_the_others_convert(batch_tree, tmp_path):
    from batch_worker_killer import KillAtTask

    import dask

    root = batch_tree[0]
    marker = tmp_path / "killed"
    # No death is allowed here: the first worker lost with the task fails it.
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
            distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                     dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        client.register_worker_plugin(KillAtTask(marker, first_index=3))
        arguments = ["-q", "-r", "-d", str(tmp_path / "dask"), "--report", str(tmp_path / "r.jsonl"),
                     str(root / "archive" / "two")]
        assert batch.run_batch(client, arguments) == 1
    assert marker.exists()
    reported = records(tmp_path / "r.jsonl")
    assert len(reported) == 14
    # Every task the lost worker held fails: the one it ran and those waiting on it.
    failed = {name for name, record in reported.items() if record["status"] == "failed"}
    assert failed
    for name in failed:
        assert "KilledWorker" in reported[name]["reason"]
        assert reported[name]["layer"] is None and reported[name]["diagnostics"] == {}
    converted = {name for name, record in reported.items() if record["status"] == "converted"}
    assert converted | failed == set(reported)
    # A failed input may have its output all the same, from a run whose result the lost worker held.
    written = {os.path.splitext(name)[0] for name in files_below(tmp_path / "dask")}
    assert {os.path.splitext(os.path.relpath(name, root / "archive"))[0] for name in converted} <= written
    for name in files_below(tmp_path / "dask"):
        assert (tmp_path / "dask" / name).read_bytes() == (root / "conv" / "archive" / name).read_bytes()
