// Micro-benchmarks of the LODAS parser on one file with a 64 MiB data section,
// reported in bytes per second of file content.
//
//   build/bench/bench/converter_perftests [--benchmark_filter=...]
//
// ParseContent is the parser's own work on a file already in memory (the four
// searches and the entry count of the "Found" record); ParseFile adds reading
// the file from the page cache into memory.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "formats/datev_lodas/byte_search.h"
#include "formats/datev_lodas/data_tail.h"
#include "formats/datev_lodas/datev_lodas.h"
#include "formats/datev_lodas/keyed_hash.h"
#include "formats/datev_lodas/same_data.h"
#include "logging/log.h"

namespace {

using converter::formats::datev_lodas::count_lines;
using converter::formats::datev_lodas::DataFingerprint;
using converter::formats::datev_lodas::DatevLodas;
using converter::formats::datev_lodas::find_sections;
using converter::formats::datev_lodas::KeyedHasher;
using converter::formats::datev_lodas::ParsedSections;
using converter::formats::datev_lodas::separator_after;

constexpr std::size_t kDataSize = std::size_t{64} << 20;

// Windows-1252, CR LF, as the files from payroll offices come.
constexpr std::string_view kHeader =
    "[Allgemein]\r\nZiel=LODAS\r\nVersion_SST=1.0\r\nBeraterNr=29098\r\nMandantenNr=12345\r\n"
    "Datumsformat=TT/MM/JJJJ\r\nFeldtrennzeichen=;\r\nZahlenkomma=,\r\nKommentarzeichen=*\r\n"
    "* B\xE4"
    "ckerei M\xFCller GmbH, Lohnabrechnung November 2026\r\n\r\n[Satzbeschreibung]\r\n"
    "10;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;"
    "bs_wert_butab#bwd;kostenstelle#bwd;\r\n\r\n";

// Realistic data lines from a fixed seed: personnel number, wage type, amount
// with a decimal comma, cost centre with umlauts.
std::string data_section(std::size_t size) {
  // Hex escapes end at the next non-hex character, hence the split literals.
  static constexpr std::string_view kCostCentres[] = {"Backstube",
                                                      "Verkauf Stra\xDF"
                                                      "e",
                                                      "B\xFCro",
                                                      "K\xFC"
                                                      "che",
                                                      "Lager S\xFC"
                                                      "d",
                                                      "Werkstatt",
                                                      "Au\xDF"
                                                      "endienst"};
  static constexpr int kWageTypes[] = {100, 200, 300, 410, 420, 1000};
  std::mt19937_64 random(42);
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::string data;
  data.reserve(size + 128);
  char line[128];
  while (data.size() < size) {
    const std::size_t pnr = pick(2000) + 1;
    const int wage_type = kWageTypes[pick(std::size(kWageTypes))];
    const std::size_t euros = pick(4000);
    const std::size_t cents = pick(100);
    const std::string_view centre = kCostCentres[pick(std::size(kCostCentres))];
    const int length =
        std::snprintf(line, sizeof line, "10;01/11/2026;%05zu;%d;%zu,%02zu;%.*s;\r\n", pnr,
                      wage_type, euros, cents, static_cast<int>(centre.size()), centre.data());
    data.append(line, static_cast<std::size_t>(length));
  }
  return data;
}

const std::string& file_content() {
  static const std::string content =
      std::string(kHeader) + "[Bewegungsdaten]\r\n" + data_section(kDataSize);
  return content;
}

void BM_FindSections(benchmark::State& state) {
  const std::string& content = file_content();
  for (auto _ : state) {
    ParsedSections sections;
    auto error = find_sections(content, &sections);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(sections);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_FindSections)->Unit(benchmark::kMillisecond);

void BM_CountEntries(benchmark::State& state) {
  const std::string_view data = std::string_view(file_content()).substr(kHeader.size() + 18);
  for (auto _ : state) benchmark::DoNotOptimize(count_lines(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_CountEntries)->Unit(benchmark::kMillisecond);

// What the writer looks at in a file's data before the next file's data: its
// last line break and its last section line, which takes a search through data
// lines that hold no section line at all.
void BM_SeparatorAfter(benchmark::State& state) {
  const std::string_view data = std::string_view(file_content()).substr(kHeader.size() + 18);
  for (auto _ : state) benchmark::DoNotOptimize(separator_after(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_SeparatorAfter)->Unit(benchmark::kMillisecond);

// The parser's work on one file in memory, as parse_file does it: the four
// searches and the entry count for the "Found <n> entries" record.
void BM_ParseContent(benchmark::State& state) {
  const std::string& content = file_content();
  for (auto _ : state) {
    ParsedSections sections;
    std::uint64_t entries = 0;
    if (find_sections(content, &sections, &entries)) state.SkipWithError("no sections");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_ParseContent)->Unit(benchmark::kMillisecond);

// A header as large as the data section: the group key's hash runs over it.
void BM_KeyedHash(benchmark::State& state) {
  const std::string& content = file_content();
  for (auto _ : state) {
    KeyedHasher hasher(1, 2);
    hasher.write_field(content);
    benchmark::DoNotOptimize(hasher.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_KeyedHash)->Unit(benchmark::kMillisecond);

// The hash of a file's data that finds copies, taken as parse_file sends the
// data on: in read steps of 256 KiB, each still in the processor's cache.
void BM_DataFingerprint(benchmark::State& state) {
  const std::string_view data = std::string_view(file_content()).substr(kHeader.size() + 18);
  constexpr std::size_t kStep = std::size_t{256} << 10;
  for (auto _ : state) {
    DataFingerprint fingerprint(1);
    for (std::size_t at = 0; at < data.size(); at += kStep)
      fingerprint.feed(data.substr(at, kStep));
    benchmark::DoNotOptimize(fingerprint.hash());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_DataFingerprint)->Unit(benchmark::kMillisecond);

// parse_file end to end on a real file (warm in the page cache): read into a
// fresh buffer, search, count, append to a new converter's group store.
void BM_ParseFile(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("converter_perftest_" + std::to_string(::getpid()) + ".csv");
  {
    std::ofstream out(path, std::ios::binary);
    out << file_content();
  }
  // The "Found" record's count is made only when info records are enabled; no
  // logger is installed, so nothing is written.
  converter::logging::set_max_level(converter::logging::Level::kInfo);
  for (auto _ : state) {
    DatevLodas lodas;
    if (lodas.parse_file(path)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(lodas.groups().size());
  }
  converter::logging::set_max_level(converter::logging::Level::kOff);
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_content().size()));
}
BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
