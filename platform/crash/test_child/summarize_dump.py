#!/usr/bin/env python3
"""Reads a minidump through llvm's obj2yaml and prints what the crash tests judge, one
"key value..." line per fact. obj2yaml failing to parse the file is an error (exit 1)."""
import struct
import subprocess
import sys

import yaml

# Offsets in the AMD64 register set: the FXSAVE area starts at 256, its xmm registers 160
# bytes into it.
XMM1_OFFSET = 256 + 160 + 16


def number(text):
    return int(str(text), 0)


def main(path):
    run = subprocess.run(["obj2yaml-14", path], capture_output=True, text=True)
    if run.returncode != 0:
        print("obj2yaml_error", run.stderr.strip().replace("\n", " "))
        return 1
    document = yaml.load(run.stdout, Loader=yaml.BaseLoader)
    streams = document["Streams"]
    print("streams", " ".join(s["Type"] for s in streams))
    by_type = {s["Type"]: s for s in streams}

    threads = by_type.get("ThreadList", {}).get("Threads", [])
    print("thread_count", len(threads))
    print("threads", " ".join(str(number(t["Thread Id"])) for t in threads))
    contexts = {number(t["Thread Id"]): t["Context"] for t in threads}

    memory = {}
    for memory_range in by_type.get("MemoryList", {}).get("Memory Ranges", []):
        memory[number(memory_range["Start of Memory Range"])] = memory_range["Content"]
    stacks_in_memory = all(
        number(t["Stack"]["Start of Memory Range"]) in memory and
        memory[number(t["Stack"]["Start of Memory Range"])] == t["Stack"]["Content"]
        for t in threads if t.get("Stack", {}).get("Content"))
    print("stacks_in_memory_list", int(stacks_in_memory))
    print("stack_sizes", " ".join(str(len(t.get("Stack", {}).get("Content", "")) // 2)
                                  for t in threads))

    system = by_type.get("SystemInfo", {})
    print("arch", system.get("Processor Arch", "-"))
    print("platform", system.get("Platform ID", "-"))
    print("processors", system.get("Number of Processors", "-"))
    print("cpu_vendor", system.get("CPU", {}).get("Vendor ID", "-"))

    exception = by_type.get("Exception")
    if exception:
        record = exception["Exception Record"]
        thread = number(exception["Thread ID"])
        print("exception_code", number(record["Exception Code"]))
        print("exception_flags", struct.unpack("<i", struct.pack("<I",
              number(record.get("Exception Flags", "0"))))[0])
        print("exception_address", hex(number(record.get("Exception Address", "0"))))
        print("exception_thread", thread)
        print("exception_thread_listed", int(thread in contexts))
        print("exception_context_is_thread_context",
              int(contexts.get(thread) == exception["Thread Context"]))
        context = bytes.fromhex(exception["Thread Context"])
        if len(context) >= XMM1_OFFSET + 8:
            print("xmm1_low", hex(struct.unpack_from("<Q", context, XMM1_OFFSET)[0]))

    for module in by_type.get("ModuleList", {}).get("Modules", []):
        print("module", module["Module Name"])

    status = by_type.get("LinuxProcStatus", {}).get("Text", "")
    for line in status.splitlines():
        if line.startswith("Pid:"):
            print("status_pid", line.split()[1])
    maps = by_type.get("LinuxMaps", {}).get("Text", "")
    print("maps_lines", len(maps.splitlines()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
