/*
 * Reports the selected tests and benchmarks through a writer for the chosen format, without
 * running them, and copies each entry to the log file if one was asked for. The writer is called
 * in the order start, entries, finish, with the totals at the end.
 */
#include "runner/listing.h"

#include "runner/log_file.h"
#include "runner/report/output_backend.h"
#include "runner/report/writer_factory.h"
#include "runner/selection.h"

namespace skorrel {

void list_tests(const RunnerOptions& options, std::span<const TestDescriptor> table) {
  std::unique_ptr<ReportWriter> writer = make_list_writer(options.format, make_report_output());
  std::optional<LogFile> log;
  if (options.logfile) log = LogFile::create(*options.logfile);

  writer->list_start();
  std::uint64_t tests = 0;
  std::uint64_t benchmarks = 0;
  std::uint64_t ignored = 0;
  for (const TestDescriptor& desc : select_tests(table, options)) {
    const std::string_view kind_word = desc.is_benchmark() ? "benchmark" : "test";
    ++(desc.is_benchmark() ? benchmarks : tests);
    // Overlaps the other two counts: an ignored benchmark raises both `benchmarks` and `ignored`,
    // so the three must not be summed.
    if (desc.ignore) ++ignored;
    writer->list_entry(desc, kind_word);
    if (log) log->write(std::string(kind_word) + " " + std::string(desc.name) + "\n");
  }
  writer->list_finish(tests, benchmarks, ignored);
}

}  // namespace skorrel
