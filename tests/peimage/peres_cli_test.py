#!/usr/bin/python3
"""peres's commands, options, output and exit codes on the images PeresFixtures writes.

usage: peres_cli_test.py PERES FIXTURES_PROGRAM
"""
import os
import subprocess
import sys
import tempfile
import zlib

failures = []


def run(*args):
    r = subprocess.run([PERES] + list(args), capture_output=True, cwd=DIR)
    return r.returncode, r.stdout, r.stderr.decode()


def expect(what, condition, detail=""):
    if not condition:
        failures.append(f"{what}: {detail}")


def main():
    global PERES, DIR
    PERES = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as DIR:
        subprocess.run([sys.argv[2], DIR], check=True)
        config = open(os.path.join(DIR, "config.txt"), "rb").read()
        pattern = bytes((1 + i * 7 + (i >> 8)) & 0xFF for i in range(300))

        code, out, err = run("--help")
        expect("--help", code == 0 and b"peres" in out and b"extract" in out, (code, out, err))
        code, out, err = run("--version")
        expect("--version", code == 0 and out.startswith(b"peres ") and err == "", (code, out, err))
        for args, message in [((), "usage"), (("bogus",), "peres: unknown command \"bogus\""),
                              (("list",), "peres: list: missing IMAGE"), (("list", "--bogus", "a.dll"), "unexpected argument \"--bogus\""),
                              (("extract", "a.dll", "10"), "usage: peres extract IMAGE [TYPE] [NAME] [LANGUAGE]"),
                              (("extract", "a.dll", "10", "X", "1046", "--all"), "--all takes no TYPE NAME LANGUAGE"),
                              (("extract", "a.dll", "--all"), "--all needs -d DIR"),
                              (("extract", "a.dll", "10", "X", "pt"), "bad language \"pt\""),
                              (("extract", "a.dll", "10", "X", "1046", "-o"), "peres: extract: missing FILE after -o"),
                              (("info",), "usage: peres info IMAGE")]:
            code, out, err = run(*args)
            expect(f"usage {args}", code == 2 and message in err and out == b"", (code, out, err))

        # Every failure in one form: "peres: FILE: what went wrong", lower case after the colon (the
        # command in the place of FILE for bad usage, which the usage line follows).
        os.mkdir(os.path.join(DIR, "folder"))
        with open(os.path.join(DIR, "nocoff.bin"), "wb") as f:
            f.write(b"MZ" + bytes(58) + (64).to_bytes(4, "little") + b"NE\0\0" + bytes(60))
        for args, want_code, first_line in [
            (("list", "missing.dll"), 1, "peres: missing.dll: cannot open the image file: No such file or directory"),
            (("info", "folder"), 1, "peres: folder: cannot open the image file: Is a directory"),
            (("version", "notpe.bin"), 1, "peres: notpe.bin: invalid DOS signature"),
            (("list", "nocoff.bin"), 1, "peres: nocoff.bin: invalid COFF signature"),
            (("extract", "a.dll", "10", "NOPE", "0"), 1, "peres: a.dll: no resource 10/NOPE/0"),
            (("version", "a.dll"), 1, "peres: a.dll: no version resource"),
            (("list", "a.dll", "--bogus"), 2, "peres: list: unexpected argument \"--bogus\""),
            (("list", "a.dll", "--bogus", "--bad"), 2, "peres: list: unexpected arguments \"--bogus\" \"--bad\""),
            (("string", "a.dll"), 2, "peres: string: missing ID"),
            (("extract", "a.dll", "10", "X", "0", "-o"), 2, "peres: extract: missing FILE after -o"),
            (("extract", "a.dll", "10", "X", "pt"), 2,
             "peres: extract: bad language \"pt\": a number from 0 to 65535 (decimal or 0x-hex) is expected"),
            (("get-icon", "a.dll", "--png", "999"), 2, "peres: get-icon: --png: value 999 not in range 1 to 256"),
            (("bogus",), 2, "peres: unknown command \"bogus\""),
        ]:
            code, out, err = run(*args)
            lines = err.splitlines()
            expect(f"the message of {args}", code == want_code and lines[:1] == [first_line] and out == b"" and
                   len(lines) == (1 if want_code == 1 else 3), (code, err))

        code, out, err = run("list", "a.dll")
        expect("list", code == 0 and err == "" and out.decode().splitlines() == [
            "MUI\t1\t0\t300\t0", f"10\tPELVARO.CFG\t1046\t{len(zlib.compress(config))}\t1252",
            f"10\tTRUNC\t1046\t{len(zlib.compress(config)) - 6}\t0",
            f"10\tDAMAGED\t1046\t{len(zlib.compress(config))}\t0", "10\tNEUTRAL\t0\t14\t0"], (code, out, err))

        code, out, err = run("list", "--crc32", "b.dll")
        expect("list --crc32", code == 0 and out == b"3\t1\t1033\t5\t0\t%08x\n" % zlib.crc32(pattern[:5]), out)
        # An image that cannot be mapped (a pipe) is read, with the same result.
        for image in ("a.dll", "b.dll"):
            mapped = run("list", "--crc32", image)
            with open(os.path.join(DIR, image), "rb") as f:
                piped = subprocess.run([PERES, "list", "--crc32", "/dev/stdin"], input=f.read(), capture_output=True)
            expect(f"list {image} from a pipe", (piped.returncode, piped.stdout) == mapped[:2], (piped, mapped))

        code, out, err = run("list", "b.dll", "missing.dll", "notpe.bin", "b.dll")
        lines = out.decode().splitlines()
        expect("several images", code == 1 and lines == ["# b.dll", "3\t1\t1033\t5\t0", "# b.dll", "3\t1\t1033\t5\t0"],
               (code, out))
        expect("failing images on stderr", err.splitlines() == [
            "peres: missing.dll: cannot open the image file: No such file or directory",
            "peres: notpe.bin: invalid DOS signature"], err)

        out_file = os.path.join(DIR, "out.cfg")
        for args, expected in [(("PELVARO.CFG", "1046", "--inflate"), config),
                               (("PELVARO.CFG", "2070", "--inflate"), None),           # another sub-language
                               (("NEUTRAL", "1046"), b"neutral bytes\n"),                # language 0 as fallback
                               (("neutral", "1046"), b"neutral bytes\n"),               # names match ignoring case
                               (("1", "0"), None)]:                                      # type MUI, not 10
            code, out, err = run("extract", "a.dll", "10", *args)
            if expected is None:
                expect(f"extract {args}", code == 1 and err.startswith("peres: a.dll: no resource 10/") and out == b"",
                       (code, err))
            else:
                expect(f"extract {args}", code == 0 and out == expected, (code, out, err))
        code, out, err = run("extract", "a.dll", "MUI", "1", "0", "-o", out_file)
        expect("extract -o", code == 0 and out == b"" and open(out_file, "rb").read() == pattern, (code, err))
        code, out, err = run("extract", "-o", out_file, "a.dll", "10", "NEUTRAL", "0")
        expect("extract -o shortens an older file", code == 0 and open(out_file, "rb").read() == b"neutral bytes\n")
        code, out, err = run("extract", "a.dll", "RT_RCDATA", "PELVARO.CFG", "0x416", "--inflate")
        expect("keys as people type them", code == 0 and out == config, (code, err))
        for name, message in [("TRUNC", "truncated zlib data"), ("DAMAGED", "damaged zlib data")]:
            code, out, err = run("extract", "a.dll", "10", name, "1046", "--inflate")
            expect(f"--inflate {name}", code == 1 and message in err and out == b"", (code, out, err))

        code, out, err = run("info", "a.dll")
        text = out.decode()
        expect("info", code == 0 and "Overlay    77 bytes" in text and ".rsrc" in text and ".text" in text
               and "Resource       VirtualAddress 0x00002000" in text and "Resources  5 entries" in text, text)
        expect("info of PE32", "Magic                   0x010B (PE32)" in text and "BaseOfData" in text
               and "ImageBase               0x10000000\n" in text, text)

        # The PE32+ twin of a.dll: every reading command gives the same, info shows the PE32+ fields.
        for args in [("list", "--crc32", "{}"), ("extract", "{}", "10", "PELVARO.CFG", "1046", "--inflate"),
                     ("extract", "{}", "MUI", "1", "0")]:
            plain, plus = run(*[a.format("a.dll") for a in args]), run(*[a.format("a64.dll") for a in args])
            expect(f"PE32+ {args[0]}", plain[0] == 0 and plus == plain, (plain, plus))
        code, out, err = run("info", "a64.dll")
        text = out.decode()
        expect("info of PE32+", code == 0 and "Magic                   0x020B (PE32+)" in text
               and "ImageBase               0x0000000180000000\n" in text and "BaseOfData" not in text
               and "SizeOfOptionalHeader    240" in text and "Resource       VirtualAddress 0x00002000" in text
               and "Overlay    77 bytes" in text, text)
        code, out, err = run("info", "short64.dll")
        expect("a PE32+ header too short", code == 1 and err == "peres: short64.dll: optional header of 0x60 bytes is "
               "shorter than its fixed part (0x70 bytes in the PE32+ form)\n", err)
        code, out, err = run("info", "notpe.bin")
        expect("info of a non-image", code == 1 and err == "peres: notpe.bin: invalid DOS signature\n", err)

    for f in failures:
        print("FAIL", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
