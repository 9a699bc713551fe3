#!/usr/bin/env python3
"""Times the converter against the `cat` baseline on generated corpora.

For each scenario: generate the corpus (gen_corpus.py), run the converter once
to warm the page cache and check that it finds what the generator put there,
then run baseline and converter interleaved, alternating which goes first,
`--runs` times each. Reports median wall times, their ratio, and the
converter's peak resident memory (getrusage of the child) against the size of
a fixed cap, whatever the input. Each corpus is deleted before the next one is
generated, so the disk holds one scenario at a time; a scenario for which the
disk has no room is skipped with that reason.

With --floor, a second baseline runs in the same rounds: a small program
(copy_through_memory) that reads every file into its memory and writes it out
again, on two threads. That is the least any program that looks at its bytes
does, which `cat` does not; a second table sets the converter against it.

With --compare, a second converter (another build, such as the code before a
change) runs in the same rounds, and a second table sets the converter against
it: wall and CPU time, their ratios with the lowest and highest of a round, and
how much the converter adds to the CPU ratio against `cat`.

The baseline is `cat` of every candidate input file into one output file:
every input byte read once and written once, by the fastest plain `cat` there
is. It is one `cat` process with every file on its command line where the
system's argument space holds the list (every scenario but S1x2 and S3), else
xargs with the largest argument lists the system allows. GNU cat copies inside
the kernel (copy_file_range) where it can, so no byte crosses into its own
memory.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1 << 20
# The converter's peak RSS on every scenario, whatever the size of its input:
# each file's data goes on to its summary while the file is read.
RSS_CAP = 64 * MIB

# scenario -> (generator scenario, scale, wall-time target as ratio to baseline)
# Every scenario at most as slow as the baseline.
RUNS = {
    "S1": ("S1", 1, 1.0),
    "S2": ("S2", 1, 1.0),
    "S6": ("S6", 1, 1.0),
    "S7": ("S7", 1, 1.0),
    "S3": ("S3", 1, 1.0),
    "S4": ("S4", 1, 1.0),
    "S1x2": ("S1", 2, 1.0),
    "S2x2": ("S2", 2, 1.0),
    "S5": ("S5", 1, 1.0),
}
LINEAR = {"S1x2": "S1", "S2x2": "S2"}
# CPU time of the doubled scenario against the single one.
LINEAR_LIMIT = 2.1


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def timed(runner, argv, cwd, stdin=None, stdout=None):
    """Runs argv through run_measured; returns (wall s, peak RSS bytes, CPU s)."""
    result_path = os.path.join(os.path.dirname(cwd), "run_measured.txt")
    proc = subprocess.run([runner, result_path] + argv, cwd=cwd, stdin=stdin, stdout=stdout,
                          stderr=subprocess.PIPE)
    with open(result_path) as f:
        wall, rss, status, cpu = f.read().split()
    if proc.returncode != 0 or int(status) != 0:
        raise SystemExit("%s failed with status %s: %s" % (argv[0], status,
                                                           proc.stderr.decode(errors="replace")))
    return float(wall), int(rss), float(cpu)


def free_bytes(path):
    stat = os.statvfs(path)
    return stat.f_bavail * stat.f_frsize


class Scenario:
    def __init__(self, name, work, converter, runner, seed, other=None, floor=None):
        self.name = name
        self.gen_name, self.scale, self.target = RUNS[name]
        self.dir = os.path.join(work, name)
        self.corpus = os.path.join(self.dir, "corpus")
        self.manifest_path = os.path.join(self.dir, "manifest.json")
        self.list_path = os.path.join(self.dir, "files.nul")
        self.stdout_path = os.path.join(self.dir, "stdout.txt")
        self.other_stdout_path = os.path.join(self.dir, "other-stdout.txt")
        self.baseline_out = os.path.join(self.dir, "cat.out")
        self.converter = converter
        self.other = other  # the converter to compare with, or None
        self.floor = floor  # copy_through_memory, or None
        self.runner = runner
        self.seed = seed

    def generate(self):
        os.makedirs(self.dir)
        start = time.perf_counter()
        subprocess.run([sys.executable, os.path.join(HERE, "gen_corpus.py"), self.gen_name,
                        self.corpus, "--seed", str(self.seed), "--scale", str(self.scale),
                        "--manifest", self.manifest_path], check=True)
        with open(self.manifest_path) as f:
            self.manifest = json.load(f)
        with open(self.list_path, "wb") as f:
            f.write(b"".join(os.fsencode(p) + b"\0" for p in self.manifest["files"]))
        log("  generated in %.1f s" % (time.perf_counter() - start))

    def clean_outputs(self):
        for name in os.listdir(self.corpus):
            if name.startswith("Zusammenfassung") or name == "log.txt":
                os.remove(os.path.join(self.corpus, name))
        if os.path.exists(self.baseline_out):
            os.remove(self.baseline_out)
        # Write back what the last run left dirty, so that it does not slow the next.
        os.sync()

    def run_converter(self):
        self.clean_outputs()
        with open(self.stdout_path, "wb") as out:
            return timed(self.runner, [self.converter], self.corpus, stdout=out)

    def run_other(self):
        self.clean_outputs()
        with open(self.other_stdout_path, "wb") as out:
            return timed(self.runner, [self.other], self.corpus, stdout=out)

    def run_floor(self):
        self.clean_outputs()
        return timed(self.runner, [self.floor, self.list_path, self.baseline_out], self.corpus)

    def baseline_argv(self):
        """cat with every file, if the argument space holds them; else None."""
        paths = [os.fsencode(p) for p in self.manifest["files"]]
        # Each argument costs its bytes, a terminating zero and a pointer, in
        # the program runner's exec and in cat's; the environment shares the room.
        needed = sum(len(p) + 1 + 8 for p in paths) + 16
        needed += sum(len(k) + len(v) + 2 + 8 for k, v in os.environb.items())
        if needed > os.sysconf("SC_ARG_MAX") - 65536:
            return None
        return [b"cat", b"--"] + paths

    def run_baseline(self):
        self.clean_outputs()
        argv = self.baseline_argv()
        with open(self.list_path, "rb") as files, open(self.baseline_out, "wb") as out:
            if argv is not None:
                return timed(self.runner, argv, self.corpus, stdout=out)
            # The largest lists the system takes, so as few cat processes as can
            # be (xargs takes 128 KiB unless told).
            room = os.sysconf("SC_ARG_MAX") - 4096 - sum(
                len(k) + len(v) + 2 for k, v in os.environb.items())
            return timed(self.runner, ["xargs", "-0", "-s", str(room), "cat", "--"], self.corpus,
                         stdin=files, stdout=out)

    def check(self, stdout_path, line_checks=True):
        """The converter must find every file, entry and group the generator
        made, and name what it put there to be named. `line_checks`: also the
        re-exports and faulty lines, which older builds do not look for."""
        with open(stdout_path, "rb") as f:
            text = f.read().decode("utf-8", errors="replace")

        def number(pattern):
            found = re.search(pattern, text)
            if not found:
                raise SystemExit("%s: no line matching %r in the converter's output" %
                                 (self.name, pattern))
            return int(found.group(1))

        m = self.manifest
        got = (number(r"read a total of (\d+) files"), number(r"Found a total of (\d+) entries"),
               number(r"Found a total of (\d+) groups"))
        # The run's own log.txt is a candidate too.
        want = (len(m["files"]) + 1, m["entries"], m["groups"])
        if got != want:
            raise SystemExit("%s: converter found files/entries/groups %s, generator made %s" %
                             (self.name, got, want))
        warnings = text.count("Error while reading file, skipping it")
        if warnings != len(m["files"]) - m["parsed_files"] + 1:
            raise SystemExit("%s: %d warnings, expected %d" %
                             (self.name, warnings, len(m["files"]) - m["parsed_files"] + 1))

        # Files whose data another file had before: S2's files are such copies.
        copies = m.get("copies", 0)
        same = text.count("    Same data as ")
        attention = "Attention: %d file(s) with the same data as an earlier file" % copies
        if same != copies or (copies > 0) != (attention in text):
            raise SystemExit("%s: %d \"Same data\" warnings, expected %d with the closing record" %
                             (self.name, same, copies))

        # Clients with data of several accounting months: S6 leaves last
        # month's exports beside this month's; the other corpora have none.
        mixed = text.count(" accounting periods: ")
        if mixed != m.get("mixed_pairs", 0):
            raise SystemExit("%s: %d clients warned about for several months, expected %d" %
                             (self.name, mixed, m.get("mixed_pairs", 0)))
        if not line_checks:
            return

        # Corrected re-exports beside their first export (S7): the one of each
        # pair that is read second.
        def attention(what):
            found = re.search(r"Attention: (\d+) file\(s\) " + what, text)
            return int(found.group(1)) if found else 0

        repeats = (text.count("% of its movement lines are also in "),
                   attention("repeat most movement lines"))
        if repeats != (m["repeats"],) * 2:
            raise SystemExit("%s: re-exports named and counted %s, expected %d" %
                             (self.name, repeats, m["repeats"]))
        # Faulty lines: up to three named under their file, the rest counted.
        lines = len(re.findall(r"    Line \d+: ", text)) + sum(
            int(n) for n in re.findall(r"    and (\d+) more line\(s\)", text))
        faults = (lines, attention("with lines that LODAS would refuse"))
        if faults != (m["faulty_lines"], m["faulty_files"]):
            raise SystemExit("%s: faulty lines and files %s, expected %s" %
                             (self.name, faults, (m["faulty_lines"], m["faulty_files"])))

    def measure(self, runs):
        log("  warm-up and check")
        self.run_baseline()
        self.run_converter()
        self.check(self.stdout_path)
        programs = [self.run_baseline, self.run_converter]
        if self.other:
            self.run_other()
            self.check(self.other_stdout_path, line_checks=False)
            programs.append(self.run_other)
        if self.floor:
            programs.append(self.run_floor)
        base, conv, rss, cpu, base_cpu = [], [], [], [], []
        floor, floor_cpu = [], []
        other, other_cpu, other_rss = [], [], []
        for i in range(runs):
            # Each round starts one further along the list, so that each
            # program runs first, second, ... equally often: this cancels a
            # drift that favours a place in the round.
            turn = i % len(programs)
            for run in programs[turn:] + programs[:turn]:
                wall, peak, seconds = run()
                if run == self.run_baseline:
                    base.append(wall)
                    base_cpu.append(seconds)
                elif run == self.run_converter:
                    conv.append(wall)
                    rss.append(peak)
                    cpu.append(seconds)
                elif run == self.run_floor:
                    floor.append(wall)
                    floor_cpu.append(seconds)
                else:
                    other.append(wall)
                    other_rss.append(peak)
                    other_cpu.append(seconds)
            log("  run %d: baseline %.3f s, converter %.3f s (CPU %.3f s), peak RSS %.1f MiB" %
                (i + 1, base[-1], conv[-1], cpu[-1], rss[-1] / MIB) +
                (", other %.3f s (CPU %.3f s)" % (other[-1], other_cpu[-1]) if other else "") +
                (", floor %.3f s (CPU %.3f s)" % (floor[-1], floor_cpu[-1]) if floor else ""))
        ratios = [c / b for c, b in zip(conv, base)]
        self.result = {
            "baseline": statistics.median(base),
            "converter": statistics.median(conv),
            # The best run of each against the other's best, and the ratios of
            # the pairs from lowest to highest.
            "best": min(conv) / min(base),
            "spread": (min(ratios), max(ratios)),
            "rss": max(rss),
            "cpu": statistics.median(cpu),
            "baseline_cpu": statistics.median(base_cpu),
        }
        self.result["ratio"] = self.result["converter"] / self.result["baseline"]
        if floor:
            walls = [c / f for c, f in zip(conv, floor)]
            self.result["floor"] = {
                "wall": statistics.median(floor),
                "cpu": statistics.median(floor_cpu),
                "ratio": self.result["converter"] / statistics.median(floor),
                "spread": (min(walls), max(walls)),
                "cpu_ratio": self.result["cpu"] / statistics.median(floor_cpu),
            }
        if other:
            walls = [c / o for c, o in zip(conv, other)]
            cpus = [c / o for c, o in zip(cpu, other_cpu)]
            self.result["other"] = {
                "wall": statistics.median(other),
                "cpu": statistics.median(other_cpu),
                "rss": max(other_rss),
                "ratio": self.result["converter"] / statistics.median(other),
                "spread": (min(walls), max(walls)),
                "cpu_ratio": self.result["cpu"] / statistics.median(other_cpu),
                "cpu_spread": (min(cpus), max(cpus)),
            }
        return self.result

    def remove(self):
        # rm, not shutil.rmtree: Python's recursion limit is below S3's depth.
        subprocess.run(["rm", "-rf", "--", self.dir], check=True)


# Google Benchmark name -> what it measures, and its target in bytes per second.
PERFTESTS = [
    ("BM_ParseContent", "parser: the four searches and the entry count", 5e9),
    ("BM_FindSections", "the four searches alone (they stop at the marker, the data is not read)",
     None),
    ("BM_CountEntries", "the entry count (lines) alone", None),
    ("BM_SeparatorAfter", "the writer's look at one file's data before the next file's", None),
    ("BM_KeyedHash", "SipHash-1-3 of a 64 MiB header", None),
    ("BM_DataFingerprint", "XXH3-128 and the blank check that find copies, in steps of 256 KiB", None),
    ("BM_ParseFile", "parse_file: read from the page cache + parse", None),
]


def run_perftests(binary, repetitions):
    """Runs the micro-benchmarks; returns {name: median bytes per second}."""
    proc = subprocess.run([binary, "--benchmark_format=json",
                           "--benchmark_repetitions=%d" % repetitions,
                           "--benchmark_report_aggregates_only=true"],
                          stdout=subprocess.PIPE, check=True)
    report = json.loads(proc.stdout)
    rates = {}
    for bench in report["benchmarks"]:
        if bench.get("aggregate_name") == "median":
            rates[bench["run_name"]] = bench["bytes_per_second"]
    return rates


def fmt_ok(ok):
    return "yes" if ok else "**NO**"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--converter", required=True)
    parser.add_argument("--runner", required=True, help="the run_measured program")
    parser.add_argument("--work", required=True, help="empty directory for the corpora")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--scenarios", default=",".join(RUNS))
    parser.add_argument("--perftests", help="the converter_perftests program, if built")
    parser.add_argument("--json", help="also write the results here")
    parser.add_argument("--compare", help="another converter build to time in the same rounds")
    parser.add_argument("--floor", help="the copy_through_memory program: a second baseline")
    args = parser.parse_args()

    names = [n for n in args.scenarios.split(",") if n]
    for name in names:
        if name not in RUNS:
            raise SystemExit("unknown scenario %s (known: %s)" % (name, ", ".join(RUNS)))
    converter = os.path.abspath(args.converter)
    runner = os.path.abspath(args.runner)
    other = os.path.abspath(args.compare) if args.compare else None
    floor = os.path.abspath(args.floor) if args.floor else None

    results = {}
    manifests = {}
    skipped = []
    for name in names:
        scenario = Scenario(name, args.work, converter, runner, args.seed, other, floor)
        log("%s (%s, scale %d)" % (name, RUNS[name][0], scenario.scale))
        # The input, and the summary files or the baseline's output (each run
        # deletes the other's), with room to spare.
        big = {"S2": 128 * MIB * 8 * scenario.scale, "S6": 128 * MIB * 8, "S7": 128 * MIB * 8,
               "S5": 4096 * MIB}
        need = 3 * big.get(RUNS[name][0], 200 * MIB)
        if free_bytes(args.work) < need:
            reason = "needs about %d MiB free in %s, has %d MiB" % (
                need // MIB, args.work, free_bytes(args.work) // MIB)
            if name == "S5":
                log("  skipped: " + reason)
                skipped.append((name, reason))
                continue
            raise SystemExit("%s: %s" % (name, reason))
        try:
            scenario.generate()
            results[name] = scenario.measure(args.runs)
            manifests[name] = scenario.manifest
        finally:
            scenario.remove()
    names = [n for n in names if n in results]

    rows = []
    all_ok = True
    rows.append("| scenario | files | input MiB | parsed MiB | cat s | converter s | ratio "
                "| best/best | spread | target | cat CPU s | converter CPU s | CPU ratio "
                "| peak RSS MiB | RSS cap MiB | met |")
    rows.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for name in names:
        r, m = results[name], manifests[name]
        target = RUNS[name][2]
        ok = r["rss"] <= RSS_CAP and (target is None or r["ratio"] <= target)
        all_ok &= ok
        rows.append("| %s | %d | %.1f | %.1f | %.3f | %.3f | %.2f | %.2f | %.2f-%.2f | %s | %.3f "
                    "| %.3f | %.2f | %.1f | %.0f | %s |" % (
                        name, len(m["files"]), m["total_bytes"] / MIB, m["parsed_bytes"] / MIB,
                        r["baseline"], r["converter"], r["ratio"], r["best"], r["spread"][0],
                        r["spread"][1],
                        "%.1fx" % target if target else "-", r["baseline_cpu"], r["cpu"],
                        r["cpu"] / r["baseline_cpu"] if r["baseline_cpu"] > 0 else float("nan"),
                        r["rss"] / MIB, RSS_CAP / MIB, fmt_ok(ok)))
    for name, reason in skipped:
        rows.append("| %s | skipped: %s |||||||||||||||" % (name, reason))

    other_rows = []
    for name in names:
        r = results[name]
        o = r.get("other")
        if o is None:
            continue
        cpu_ratio = r["cpu"] / r["baseline_cpu"] if r["baseline_cpu"] > 0 else float("nan")
        other_cpu_ratio = o["cpu"] / r["baseline_cpu"] if r["baseline_cpu"] > 0 else float("nan")
        other_rows.append("| %s | %.3f | %.3f | %.2f | %.2f-%.2f | %.3f | %.3f | %.2f | %.2f-%.2f "
                          "| %.2f | %+.2f | %.1f |" % (
                              name, o["wall"], r["converter"], o["ratio"], o["spread"][0],
                              o["spread"][1], o["cpu"], r["cpu"], o["cpu_ratio"],
                              o["cpu_spread"][0], o["cpu_spread"][1], other_cpu_ratio,
                              cpu_ratio - other_cpu_ratio, o["rss"] / MIB))

    floor_rows = []
    for name in names:
        f = results[name].get("floor")
        if f is None:
            continue
        r = results[name]
        floor_rows.append("| %s | %.3f | %.3f | %.2f | %.2f-%.2f | %.3f | %.3f | %.2f |" % (
            name, f["wall"], r["converter"], f["ratio"], f["spread"][0], f["spread"][1],
            f["cpu"], r["cpu"], f["cpu_ratio"]))

    linear_rows = []
    for big, small in LINEAR.items():
        if big in results and small in results:
            wall = results[big]["converter"] / results[small]["converter"]
            cpu = results[big]["cpu"] / results[small]["cpu"]
            mem = results[big]["rss"] / results[small]["rss"]
            # Judged on CPU time: on a shared machine the wall-clock medians of
            # two separate scenarios swing with the neighbours' load.
            ok = cpu <= LINEAR_LIMIT
            all_ok &= ok
            linear_rows.append("| %s / %s | %.2f | %.2f | %.2f | %.1f | %s |" % (
                big, small, cpu, wall, mem, LINEAR_LIMIT, fmt_ok(ok)))

    print()
    print("\n".join(rows))
    if floor_rows:
        print()
        print("| scenario | floor s | converter s | ratio | spread | floor CPU s | converter CPU s "
              "| CPU ratio |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        print("\n".join(floor_rows))
        print()
        print("floor: every input file read into memory and written out to one file, on two "
              "threads (copy_through_memory), run in the same rounds; ratios: the converter's "
              "median against the floor's; spread: the lowest and highest ratio of a round")
    if other_rows:
        print()
        print("| scenario | other s | converter s | ratio | spread | other CPU s | converter CPU s "
              "| CPU ratio | CPU spread | other's CPU ratio to cat | added to CPU ratio "
              "| other peak RSS MiB |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        print("\n".join(other_rows))
        print()
        print("other: %s, run in the same rounds; ratio and CPU ratio: the converter's median "
              "against the other's; spreads: the lowest and highest ratio of a round; added to "
              "CPU ratio: the converter's CPU ratio to cat less the other's" % other)
    if linear_rows:
        print()
        print("| doubling | CPU time ratio | wall time ratio | peak RSS ratio | CPU limit | met |")
        print("|---|---:|---:|---:|---:|---|")
        print("\n".join(linear_rows))
    print()
    programs = 2 + (1 if other else 0) + (1 if floor else 0)
    print("medians of %d interleaved %s each (best/best: the fastest converter run against "
          "the fastest baseline run; spread: the lowest and highest ratio of the converter "
          "and `cat` in one round); peak RSS is the largest of the converter's runs" % (
              args.runs, {2: "pairs", 3: "rounds of three", 4: "rounds of four"}[programs]))

    if args.perftests:
        log("parser micro-benchmarks")
        rates = run_perftests(args.perftests, args.runs)
        print()
        print("| micro-benchmark (64 MiB data section) | GB/s | target | met |")
        print("|---|---:|---:|---|")
        for name, what, target in PERFTESTS:
            if name not in rates:
                continue
            ok = target is None or rates[name] >= target
            all_ok &= ok
            print("| %s: %s | %.2f | %s | %s |" % (name, what, rates[name] / 1e9,
                                                  "%.0f" % (target / 1e9) if target else "-",
                                                  fmt_ok(ok) if target else "-"))
        print()
        print("medians of %d repetitions, bytes per CPU second (1 GB = 10^9 bytes)" % args.runs)
        results["perftests"] = rates
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"results": results, "runs": args.runs}, f, indent=1)
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
