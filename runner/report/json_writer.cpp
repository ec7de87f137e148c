#include "runner/report/json_writer.h"

namespace skorrel {

// Placeholder until the JSON event stream lands: writes nothing.
JsonWriter::JsonWriter(std::unique_ptr<ReportOutput> out) : out_(std::move(out)) {}
void JsonWriter::list_start() {}
void JsonWriter::list_entry(const TestDescriptor&, std::string_view) {}
void JsonWriter::list_finish(std::uint64_t, std::uint64_t, std::uint64_t) {}
void JsonWriter::run_start(std::uint64_t, std::optional<std::uint64_t>) {}
void JsonWriter::test_start(const TestDescriptor&) {}
void JsonWriter::timeout(const TestDescriptor&) {}
void JsonWriter::result(const TestDescriptor&, const TestOutcome&, std::optional<Duration>, std::string_view,
                        const RunSummary&) {}
bool JsonWriter::run_finish(const RunSummary& summary) { return summary.failed == 0; }

}  // namespace skorrel
