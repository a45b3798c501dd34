#!/usr/bin/python3
"""The Kubernetes example, as far as it goes without a cluster: its manifests are valid Jobs that
fit together (an Indexed Job whose completions are the shards it tells zarnik1-render, a merge Job,
the volume both mount), and their commands, run here as the Job's pods would run them, each with
its JOB_COMPLETION_INDEX, merge into the picture drawn by one process. The picture is made small
as the documented examples are: at most 200000 points and 160x120 pixels.

Usage: kubernetes_test.py RENDER_PROGRAM SOURCE_DIR
"""

import os
import re
import subprocess
import sys
import tempfile

import yaml


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def load(path):
    with open(path, encoding="utf-8") as file:
        documents = [document for document in yaml.safe_load_all(file) if document is not None]
    check(len(documents) == 1, f"{path}: one object expected, found {len(documents)}")
    return documents[0]


def container(job, path):
    check(job.get("apiVersion") == "batch/v1" and job.get("kind") == "Job", f"{path}: not a batch/v1 Job")
    pod = job["spec"]["template"]["spec"]
    check(pod.get("restartPolicy") in ("Never", "OnFailure"), f"{path}: a Job's pods must not restart Always")
    containers = pod["containers"]
    check(len(containers) == 1, f"{path}: one container expected")
    return pod, containers[0]


def small(command):
    """The command with its points and size capped, as the documented examples are checked."""
    command = re.sub(r"--points \S+", lambda m: "--points " + str(min(int(float(m.group(0).split()[1])), 200000)),
                     command)
    return re.sub(r"--size (\d+)x(\d+)", lambda m: f"--size {min(int(m.group(1)), 160)}x{min(int(m.group(2)), 120)}",
                  command)


def main():
    render = os.path.realpath(sys.argv[1])
    examples = os.path.join(sys.argv[2], "examples", "kubernetes")
    shards_job = load(os.path.join(examples, "shards-job.yaml"))
    merge_job = load(os.path.join(examples, "merge-job.yaml"))
    volume = load(os.path.join(examples, "volume.yaml"))

    shard_pod, shard = container(shards_job, "shards-job.yaml")
    merge_pod, merge = container(merge_job, "merge-job.yaml")
    # Kubernetes names an object's settings "spec".
    settings = shards_job["spec"]
    check(settings.get("completionMode") == "Indexed", "shards-job.yaml: not an Indexed Job")
    completions = settings["completions"]
    check(isinstance(completions, int) and completions >= 1, "shards-job.yaml: completions must be a whole number")
    environment = {entry["name"]: entry["value"] for entry in shard.get("env", [])}
    check(environment.get("ZARNIK1_SHARDS") == str(completions),
          "shards-job.yaml: ZARNIK1_SHARDS must be the Job's completions")
    check(volume.get("kind") == "PersistentVolumeClaim", "volume.yaml: not a PersistentVolumeClaim")
    for pod, one, path in ((shard_pod, shard, "shards-job.yaml"), (merge_pod, merge, "merge-job.yaml")):
        claims = [v["persistentVolumeClaim"]["claimName"] for v in pod["volumes"]]
        check(claims == [volume["metadata"]["name"]], f"{path}: does not mount {volume['metadata']['name']}")
        check([m["mountPath"] for m in one["volumeMounts"]] == [one["workingDir"]],
              f"{path}: its working folder is not the volume")
        check(one["command"] == ["sh", "-c"] and len(one["args"]) == 1, f"{path}: sh -c and one command expected")
    shard_command = small(shard["args"][0])
    check("--shard auto" in shard_command, "shards-job.yaml: its command does not read its shard (--shard auto)")

    path = os.path.dirname(render) + os.pathsep + os.environ.get("PATH", "")
    with tempfile.TemporaryDirectory() as work:
        def run(command, **variables):
            environment = {"PATH": path, "HOME": work, **variables}
            done = subprocess.run(["sh", "-c", command], cwd=work, env=environment, capture_output=True, text=True,
                                  timeout=300)
            check(done.returncode == 0, f"{command!r} ended with status {done.returncode}: {done.stderr.strip()}")

        for index in range(completions):
            run(shard_command, JOB_COMPLETION_INDEX=str(index), ZARNIK1_SHARDS=environment["ZARNIK1_SHARDS"])
        run(merge["args"][0])
        output = re.search(r"-o (\S+)", merge["args"][0]).group(1)
        whole = re.sub(r"--shard auto", "", shard_command)
        whole = re.sub(r"-o \S+", "-o whole.png", whole)
        run(whole)
        with open(os.path.join(work, output), "rb") as merged, open(os.path.join(work, "whole.png"), "rb") as one:
            check(merged.read() == one.read(), "the merged picture is not the one drawn by one process")
    print(f"PASSED: {completions} pods' parts merged into the picture drawn by one process")


if __name__ == "__main__":
    main()
