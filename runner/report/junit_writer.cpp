#include "runner/report/junit_writer.h"

namespace skorrel {

// Placeholder until the JUnit document lands: writes nothing.
JunitWriter::JunitWriter(std::unique_ptr<ReportOutput> out) : out_(std::move(out)) {}
void JunitWriter::run_start(std::uint64_t, std::optional<std::uint64_t>) {}
void JunitWriter::result(const TestDescriptor&, const TestOutcome&, std::optional<Duration>, std::string_view,
                         const RunSummary&) {}
bool JunitWriter::run_finish(const RunSummary& summary) { return summary.failed == 0; }

}  // namespace skorrel
