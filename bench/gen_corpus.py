#!/usr/bin/env python3
"""Seeded generator of LODAS corpora for the benchmarks.

Writes one scenario's directory tree and, beside it, a manifest (JSON) with the
list of candidate files (for the `cat` baseline) and what the converter must
find in them (files, groups, entries), so that a run can be checked before it
is timed.

The files look like the ones payroll offices send: Windows-1252 text with CR LF
line breaks, an [Allgemein] block with BeraterNr=/MandantenNr=, a
[Satzbeschreibung] block whose booking records name their accounting month
(abrechnung_zeitraum#bwd), and data lines with that month, personnel numbers,
wage types, amounts with a decimal comma and cost centres with umlauts. Each
export is of one month, as real ones are; S6 leaves last month's exports
beside this month's, and S7 corrected re-exports beside the first export,
which the converter warns about. In S1, S2, S6 and S7 about one line in
100,000 is one that LODAS would misread (a cost centre in UTF-8, a
Personalnummer of 6 digits), so that the line checks name some lines.

Same scenario + seed + scale = byte-identical corpus.
"""

import argparse
import copy
import hashlib
import json
import os
import random
import sys

ENC = "cp1252"
CRLF = b"\r\n"

COMPANIES = [
    "Bäckerei Müller GmbH", "Schreinerei Günther Weiß", "Gärtnerei Höß KG",
    "Metzgerei Schäfer", "Autohaus Größer & Söhne", "Friseursalon Jürgens",
    "Café Brückner", "Elektro Köhler GmbH", "Praxis Dr. Özdemir",
    "Sanitär Hüttl", "Reisebüro Fröhlich", "Kfz-Werkstatt Bäumer",
    "Steuerbüro Strauß", "Pflegedienst Sonnenhügel", "Druckerei Lütke",
]
COST_CENTRES = [
    "Backstube", "Verkauf Straße", "Büro", "Küche", "Lager Süd", "Werkstatt",
    "Außendienst", "Filiale Nord", "Empfang", "Fahrdienst", "Montage",
    "Grünpflege", "Kasse", "Rezeption", "Versand",
]
SURNAMES = [
    "Müller", "Schäfer", "Köhler", "Weiß", "Günther", "Jürgens", "Özdemir",
    "Bäumer", "Strauß", "Hoffmann", "Krüger", "Schröder", "Lößner", "Wagner",
]
FIRST_NAMES = [
    "Jürgen", "Jörg", "Käthe", "Bärbel", "Sören", "Anna", "Zoë", "Günter",
    "Hans", "Mareike", "André", "Lukas", "Maximilian", "Özge",
]
MONTHS = ["Juli", "August", "September", "Oktober", "November", "Dezember"]
FIRST_MONTH = 7  # MONTHS[0] is July
MONTH_NAMES = ["Januar", "Februar", "M\u00e4rz", "April", "Mai", "Juni"] + MONTHS
BRANCHES = [
    "Filiale Süd", "Filiale Nord", "Zentrale", "Außenstelle Köln",
    "Werk Lübeck", "Büro München", "Niederlassung Görlitz", "Lager Fürth",
    "Standort Jena", "Verwaltung",
]

SATZ_STANDARD = ("10;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;"
                 "la_eigene#bwd;bs_wert_butab#bwd;kostenstelle#bwd;")
SATZ_KOST = ("11;u_lod_bwd_buchung_kost;abrechnung_zeitraum#bwd;pnr#bwd;"
             "la_eigene#bwd;bs_wert_butab#bwd;kostenstelle#bwd;kostentraeger#bwd;")
SATZ_PERSON = ("20;u_lod_psd_mitarbeiter;pnr#psd;duevo_familienname#psd;"
               "duevo_vorname#psd;staatsangehoerigkeit#psd;")


def enc(text):
    return text.encode(ENC)


class Client:
    """One client of one adviser: everything its files' headers share."""

    def __init__(self, rng, index):
        self.berater = str(rng.choice([29098, 1234567, 45012, 7711, 330021]))
        # Some clients keep leading zeros: they stay part of the number.
        self.mandant = ("%05d" % rng.randrange(1, 99999)) if index % 7 == 0 else str(
            10000 + index * 37 % 89999)
        self.company = rng.choice(COMPANIES)
        self.month_number = FIRST_MONTH + index % len(MONTHS)
        self.month = MONTH_NAMES[self.month_number - 1]
        self.records = rng.choice([[SATZ_STANDARD], [SATZ_STANDARD, SATZ_KOST],
                                   [SATZ_STANDARD, SATZ_KOST, SATZ_PERSON]])

    def period(self):
        return "01/%02d/2026" % self.month_number

    def last_month(self):
        """The same client's export of the month before: another comment line
        in its header, so another group, and another month in its lines."""
        earlier = copy.copy(self)
        earlier.month_number -= 1
        earlier.month = MONTH_NAMES[earlier.month_number - 1]
        return earlier

    def header(self):
        lines = [
            "[Allgemein]", "Ziel=LODAS", "Version_SST=1.0",
            "BeraterNr=" + self.berater, "MandantenNr=" + self.mandant,
            "Datumsformat=TT/MM/JJJJ", "Feldtrennzeichen=;", "Zahlenkomma=,",
            "Kommentarzeichen=*",
            "* %s, Lohnabrechnung %s 2026" % (self.company, self.month),
            "", "[Satzbeschreibung]",
        ] + self.records + [""]
        return CRLF.join(enc(line) for line in lines) + CRLF


def data_line(rng, client):
    record = rng.choice(client.records)
    kind = record[:2]
    day = client.period()
    pnr = "%05d" % rng.randrange(1, 2000)
    if kind == "20":
        fields = [kind, pnr, rng.choice(SURNAMES), rng.choice(FIRST_NAMES), "000"]
    else:
        amount = "%d,%02d" % (rng.randrange(0, 4000), rng.randrange(0, 100))
        fields = [kind, day, pnr, str(rng.choice([100, 200, 300, 410, 420, 1000, 2000])),
                  amount, rng.choice(COST_CENTRES)]
        if kind == "11":
            fields.append("KT%03d" % rng.randrange(1, 200))
    return enc(";".join(fields) + ";") + CRLF


def line_pool(rng, client, count):
    return [data_line(rng, client) for _ in range(count)]


def data_section(rng, pool, size):
    """Data lines from `pool` up to about `size` bytes, every line whole."""
    avg = sum(len(line) for line in pool) / len(pool)
    out = b"".join(rng.choices(pool, k=max(1, int(size / avg))))
    return out


def big_data_section(rng, pool, size):
    """About `size` bytes of data lines: a 16 MiB block of random lines,
    repeated, cut at a line end. Python cannot draw a gigabyte of lines in a
    reasonable time, and a repeat every 16 MiB changes nothing for a parser."""
    return repeated(data_section(rng, pool, min(size, 16 << 20)), size)


def repeated(block, size):
    """`block` repeated to about `size` bytes, cut at a line end."""
    parts = []
    left = size
    while left >= len(block):
        parts.append(block)
        left -= len(block)
    if left > 0:
        cut = block.rfind(b"\n", 0, left) + 1
        parts.append(block[:cut])
    return b"".join(parts)


def corrected(rng, client, block):
    """The lines of `block` as an export made again after a correction: about
    3% of the lines with another value, 2% more lines; the rest (about 95% of
    the new export's lines) as they were."""
    out = []
    for line in block.splitlines(keepends=True):
        draw = rng.random()
        if draw < 0.03:
            fields = line.split(b";")
            if fields[0] == b"20":  # a person: another first name
                fields[3] = enc(rng.choice(FIRST_NAMES))
            else:  # a booking: another amount
                fields[4] = b"%d,%02d" % (rng.randrange(0, 4000), rng.randrange(0, 100))
            line = b";".join(fields)
        out.append(line)
        if draw > 0.98:
            out.append(data_line(rng, client))
    return b"".join(out)


class FaultyLines:
    """Makes about one booking line in EVERY faulty as the data goes by: the
    cost centre in UTF-8, or a Personalnummer of 6 digits (a 1 typed in
    front). The places come from a random source of its own, so that the
    other lines are those of the same corpus without faults."""

    EVERY = 100000
    LINE_BYTES = 45  # about the length of a data line

    def __init__(self, rng):
        self.rng = rng
        self.lines = 0
        self.files = 0
        self.left = self.gap()  # bytes to the next faulty line, over files

    def gap(self):
        return int(self.rng.expovariate(1.0 / (self.EVERY * self.LINE_BYTES)))

    def plant(self, data):
        parts = []
        at = 0
        planted = 0
        while at + self.left < len(data):
            # The first booking line from the drawn byte's line on.
            start = data.rfind(b"\n", 0, at + self.left) + 1
            while data.startswith(b"20;", start):
                start = data.find(b"\n", start) + 1 or len(data)
            end = data.find(b"\n", start) + 1
            if end == 0:
                break  # no booking line is left
            fields = data[start:end].split(b";")
            if self.rng.random() < 0.5:
                fields[5] = b"B\xc3\xbcro"
            else:
                fields[2] = b"1" + fields[2]
            parts += [data[at:start], b";".join(fields)]
            planted += 1
            at = end
            self.left = self.gap()
        self.left -= len(data) - at
        self.lines += planted
        self.files += planted > 0
        return b"".join(parts + [data[at:]]) if planted else data


class Corpus:
    def __init__(self, root, faulty_lines=None):
        self.root = root
        # Makes some lines faulty, if given.
        self.faulty_lines = faulty_lines
        self.files = []  # paths relative to root, "./..." as the walk names them
        self.total_bytes = 0
        self.parsed_bytes = 0
        self.parsed_files = 0
        self.entries = 0
        self.groups = set()
        # Files whose data, with the same numbers, came before: the converter
        # warns about each as a copy (data of blanks only is never one).
        self.seen_data = set()
        self.copies = 0
        # The accounting months of each adviser and client pair.
        self.periods = {}
        # Files that repeat most lines of one earlier file: of each first
        # export and its corrected one, the one the converter reads second.
        self.repeats = 0

    def write(self, rel_dir, name, content, key=None, data=None):
        directory = os.path.join(self.root, rel_dir)
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
        self.files.append("./" + (rel_dir + "/" if rel_dir else "") + name)
        self.total_bytes += len(content)
        if key is not None:
            self.parsed_bytes += len(content)
            self.parsed_files += 1
            # Lines: LF bytes, and a last line without a break.
            self.entries += data.count(b"\n") + (1 if data and not data.endswith(b"\n") else 0)
            self.groups.add(key)
            if data.strip(b" \t\r\n"):
                seen = (key[0], key[1], len(data), hashlib.sha256(data).digest())
                self.copies += seen in self.seen_data
                self.seen_data.add(seen)

    def add_lodas(self, rel_dir, name, client, data):
        if self.faulty_lines:
            data = self.faulty_lines.plant(data)
        header = client.header()
        content = header + b"[Bewegungsdaten]" + CRLF + data
        self.write(rel_dir, name, content, (client.berater, client.mandant, header), data)
        # Records 10 and 11 carry the month; record 20 has none.
        months = self.periods.setdefault((client.berater, client.mandant), set())
        if data.startswith((b"10;", b"11;")) or b"\n10;" in data or b"\n11;" in data:
            months.add(client.period())

    def mixed_pairs(self):
        """The pairs the converter warns about: two months or more."""
        return sum(1 for months in self.periods.values() if len(months) > 1)


def file_name(rng, client, seq):
    ext = ".txt" if rng.random() < 0.1 else ".csv"
    stem = rng.choice(["lohn", "bewegungsdaten", "Überstunden", "stunden_%s" % client.month.lower()])
    return "%s_%s_%04d%s" % (stem, client.mandant, seq, ext)


def small_files(rng, corpus, count, groups, dirs, file_size):
    # Each file draws its lines from a pool of its own: a client's exports
    # from several branches name other employees or other values, and files
    # that shared their lines would be re-exports of each other.
    clients = [Client(rng, i) for i in range(groups)]
    dir_names = ["%s/%s %02d" % (BRANCHES[d % len(BRANCHES)], "2026", d // len(BRANCHES) + 7)
                 for d in range(dirs)]
    for i in range(count):
        g = i % groups
        client = clients[g]
        header_size = len(client.header()) + 18
        data = data_section(rng, line_pool(rng, client, 64), max(0, file_size - header_size))
        corpus.add_lodas(dir_names[rng.randrange(dirs)], file_name(rng, client, i), client, data)


def large_files(rng, corpus, count, groups, file_size, last_month_too=False):
    clients = [Client(rng, i) for i in range(groups)]
    for i in range(count):
        client = clients[i % groups]
        # Every other file of a client is last month's export.
        if last_month_too and (i // groups) % 2:
            client = client.last_month()
        pool = line_pool(rng, client, 4096)
        data = big_data_section(rng, pool, file_size - len(client.header()) - 18)
        corpus.add_lodas("Jahresabschluss/%s" % client.mandant, "lohn_%02d.csv" % i, client, data)


def re_exports(rng, corpus, clients, corrected_clients, file_size):
    """Two exports of each client's month in the client's folder: for the
    first `corrected_clients` the first export and one made again after a
    correction (about 95% of its lines as before), for the others two branch
    exports that share no lines."""
    for i in range(clients):
        client = Client(rng, i)
        folder = "Lohn/%s" % client.mandant
        stem = "lohn_%s_%02d" % (client.mandant, client.month_number)
        size = file_size - len(client.header()) - 18
        block = data_section(rng, line_pool(rng, client, 4096), min(size, 16 << 20))
        corpus.add_lodas(folder, stem + ".csv", client, repeated(block, size))
        if i < corrected_clients:
            corpus.add_lodas(folder, stem + "_korrigiert.csv", client,
                             repeated(corrected(rng, client, block), size))
            corpus.repeats += 1
        else:
            corpus.add_lodas(folder, stem + "_filiale.csv", client,
                             big_data_section(rng, line_pool(rng, client, 4096), size))


def deep_tree(rng, corpus, levels, groups, file_size):
    # One-letter directory names keep the deepest path under PATH_MAX, so that
    # the `cat` baseline can open every file by its path.
    # Lines from a pool for each file, as in small_files.
    clients = [Client(rng, i) for i in range(groups)]
    rel = ""
    for level in range(levels):
        client = clients[level % groups]
        data = data_section(rng, line_pool(rng, client, 64),
                            max(0, file_size - len(client.header()) - 18))
        corpus.add_lodas(rel, "l%d.csv" % level, client, data)
        rel = rel + "/d" if rel else "d"


def failing_files(rng, corpus, count, dirs, file_size):
    """Files that each fail one of the parser's checks, in rotation."""
    clients = [Client(rng, i) for i in range(50)]
    pools = [line_pool(rng, c, 64) for c in clients]
    for i in range(count):
        client = clients[i % len(clients)]
        header = client.header()
        data = data_section(rng, pools[i % len(clients)], max(0, file_size - len(header) - 18))
        kind = i % 5
        if kind == 0:  # a note, no adviser number at all
            words = [enc(rng.choice(SURNAMES + COST_CENTRES + FIRST_NAMES)) for _ in range(600)]
            content = b" ".join(words) + CRLF
        elif kind == 1:  # "BeraterNr= 4711": no digit right after the equals sign
            content = header.replace(b"BeraterNr=", b"BeraterNr= ") + b"[Bewegungsdaten]" + CRLF + data
        elif kind == 2:  # no client number
            content = header.replace(b"MandantenNr=", b"Mandant=") + b"[Bewegungsdaten]" + CRLF + data
        elif kind == 3:  # no marker
            content = header + b"[Daten]" + CRLF + data
        else:  # the only marker has a blank before its line break
            content = header + b"[Bewegungsdaten] " + CRLF + data
        name = "export_%05d.%s" % (i, "txt" if kind == 0 else "csv")
        corpus.write("Eingang/%02d" % (i % dirs), name, content)


SCENARIOS = {
    # name: (description, builder)
    "S1": "20,000 files of about 4 KB in 500 client groups over 50 directories",
    "S2": "8 files of 128 MiB in 2 groups",
    "S3": "a tree 2,000 levels deep with one file per level",
    "S4": "10,000 files of about 4 KB that all fail to parse",
    "S5": "32 files of 128 MiB (4 GiB) in 4 groups",
    "S6": "8 files of 128 MiB of 2 clients, half of them last month's exports (4 groups)",
    "S7": "8 files of 128 MiB of 4 clients, 3 of them with a corrected re-export beside "
          "the first export (4 groups)",
}
# The scenarios with a few faulty lines among their data lines.
FAULTY = {"S1", "S2", "S6", "S7"}


def build(scenario, root, seed, scale):
    rng = random.Random("%s/%d/%d" % (scenario, seed, scale))
    faulty_lines = None
    if scenario in FAULTY:
        faulty_lines = FaultyLines(random.Random("faults/%s/%d/%d" % (scenario, seed, scale)))
    corpus = Corpus(root, faulty_lines)
    if scenario == "S1":
        small_files(rng, corpus, 20000 * scale, 500, 50, 4096)
    elif scenario == "S2":
        large_files(rng, corpus, 8, 2, (128 << 20) * scale)
    elif scenario == "S3":
        deep_tree(rng, corpus, 2000 * scale, 20, 4096)
    elif scenario == "S4":
        failing_files(rng, corpus, 10000 * scale, 50, 4096)
    elif scenario == "S6":
        large_files(rng, corpus, 8, 2, (128 << 20) * scale, last_month_too=True)
    elif scenario == "S7":
        re_exports(rng, corpus, 4, 3, (128 << 20) * scale)
    elif scenario == "S5":
        large_files(rng, corpus, 32, 4, (128 << 20) * scale)
    else:
        raise SystemExit("unknown scenario " + scenario)
    return corpus


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("root", help="directory to create (must not exist)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--scale", type=int, default=1,
                        help="2 doubles the file count (S1, S3, S4) or the file size (S2)")
    parser.add_argument("--manifest", help="where to write the manifest (default: ROOT.json)")
    args = parser.parse_args()

    os.makedirs(args.root)
    corpus = build(args.scenario, args.root, args.seed, args.scale)
    manifest = {
        "scenario": args.scenario,
        "description": SCENARIOS[args.scenario],
        "seed": args.seed,
        "scale": args.scale,
        "files": corpus.files,
        "total_bytes": corpus.total_bytes,
        "parsed_files": corpus.parsed_files,
        "parsed_bytes": corpus.parsed_bytes,
        "entries": corpus.entries,
        "groups": len(corpus.groups),
        "copies": corpus.copies,
        "mixed_pairs": corpus.mixed_pairs(),
        "repeats": corpus.repeats,
        "faulty_files": corpus.faulty_lines.files if corpus.faulty_lines else 0,
        "faulty_lines": corpus.faulty_lines.lines if corpus.faulty_lines else 0,
    }
    with open(args.manifest or args.root.rstrip("/") + ".json", "w") as f:
        json.dump(manifest, f)
    print("%s: %d files, %.1f MiB, %d groups" % (args.scenario, len(corpus.files),
                                                 corpus.total_bytes / 2**20, len(corpus.groups)),
          file=sys.stderr)


if __name__ == "__main__":
    main()
