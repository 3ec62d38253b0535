#!/usr/bin/env python3
"""Checks what libostrel.so exports: its public interface and nothing of its insides.

Usage: check_exports.py LIBRARY
"""
import subprocess
import sys

# What a host program may see: the engine's public namespace and the plain C entry points.
ALLOWED_PREFIXES = (
    "ostrel::",
    "typeinfo for ostrel::",
    "typeinfo name for ostrel::",
    "vtable for ostrel::",
    # The adapters and the player front end, exported in the global namespace.
    "OstLiveEngineAdapter::",
    "OstPlayerEngineAdapter::",
    "Player_SDK::",
    "WebrtcPlayerBase::",
    "vtable for Player_SDK",
    "vtable for WebrtcPlayerBase",
    "typeinfo for Player_SDK",
    "typeinfo for WebrtcPlayerBase",
    "typeinfo name for Player_SDK",
    "typeinfo name for WebrtcPlayerBase",
)
ALLOWED_C_PREFIXES = ("rtc", "Package_", "InitPakageRTP", "DestoryPakageRTP")
# Internal pieces that must stay hidden even though they live in the public namespace.
# The stream id class is internal; methods of the facades that only name it (GetStreamId) are not.
FORBIDDEN_WORDS = ("DataBuffer", "FileLogger", "ostrel::StreamId", "decode_", "encode_",
                   "Extension", "Random")
# Instantiations of standard-library templates have vague linkage and stay visible; they are
# not part of the engine's interface but do no harm.
STANDARD_LIBRARY = ("std::", "typeinfo for std::", "typeinfo name for std::", "vtable for std::",
                    "void std::", "auto std::", "guard variable for std::", "__gnu_cxx::")
# The same by mangled name, which does not depend on how the demangler shows a return type
# (Clang's unoptimised builds keep instantiations such as "bool __gnu_cxx::operator==<...>").
STANDARD_LIBRARY_MANGLED = ("_ZSt", "_ZNSt", "_ZNKSt", "_ZN9__gnu_cxx", "_ZNK9__gnu_cxx",
                            "_ZTVSt", "_ZTVNSt", "_ZTISt", "_ZTINSt", "_ZTSSt", "_ZTSNSt",
                            "_ZGVZNSt", "_ZGVNSt", "_ZTIN9__gnu_cxx", "_ZTSN9__gnu_cxx",
                            # Type information of function types, which Clang's check of
                            # calls through function pointers emits.
                            "_ZTIF", "_ZTSF")
# A few exports every host relies on.
REQUIRED = ("ostrel::LogSetCallback(", "ostrel::LogPrintf(", "ostrel::LogGetLevel(")


def main():
    library = sys.argv[1]
    def defined(demangle):
        out = subprocess.run(["nm", "-D", "--defined-only"] + (["-C"] if demangle else []) +
                             [library], check=True, capture_output=True, text=True).stdout
        names = []
        for line in out.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in "TtWwDdBbRrVvu":
                names.append(parts[2])
        return names

    symbols = defined(demangle=True)
    mangled = defined(demangle=False)
    assert len(mangled) == len(symbols)
    problems = []
    for name, raw in zip(symbols, mangled):
        if name.startswith(("_init", "_fini", "_edata", "_end", "__bss_start")):
            continue
        if raw.startswith(STANDARD_LIBRARY_MANGLED):
            continue
        if name.startswith(ALLOWED_PREFIXES):
            if any(word in name for word in FORBIDDEN_WORDS):
                problems.append("internal symbol exported: " + name)
            continue
        if name.startswith(ALLOWED_C_PREFIXES) or name.startswith(STANDARD_LIBRARY):
            continue
        # Type information of built-in and function types (std::function's targets) has vague
        # linkage too.
        if name.startswith(("typeinfo for ", "typeinfo name for ")) and "::" not in name:
            continue
        problems.append("unexpected export: " + name)
    for required in REQUIRED:
        if not any(name.startswith(required) for name in symbols):
            problems.append("missing export: " + required)
    for problem in problems:
        print(problem)
    print(f"{len(symbols)} exported symbols, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
