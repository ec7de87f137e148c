#pragma once
// Shared fixtures of the report writer tests: descriptors, an output that records its
// writes, and independent checks of JSON lines and JUnit documents.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/temp_dir.h"
#include "runner/report/report_output.h"
#include "runner/test_descriptor.h"
#include "unittests/support/run_exe.h"

namespace skorrel::testing {

// A test entry; `name` must outlive the descriptor (string literals do).
inline TestDescriptor descriptor(std::string_view name, TestKind kind = TestKind::integration) {
  TestDescriptor desc;
  desc.name = name;
  desc.kind = kind;
  desc.source_path = "unittests/runner/report";
  desc.start_line = 1;
  desc.start_col = 1;
  desc.end_line = 1;
  desc.end_col = 1 + name.size();
  return desc;
}

inline TestDescriptor ignored(TestDescriptor desc, std::optional<std::string_view> message) {
  desc.ignore = true;
  desc.ignore_message = message;
  return desc;
}

// Everything a writer handed to its output, write by write.
struct Recorded {
  std::vector<std::string> writes;
  int flushes = 0;

  std::string text() const {
    std::string all;
    for (const std::string& piece : writes) all += piece;
    return all;
  }
};

// Records into a Recorded that the test keeps after the writer took the output.
class RecordingOutput final : public ReportOutput {
 public:
  explicit RecordingOutput(std::shared_ptr<Recorded> record) : record_(std::move(record)) {}
  void write(std::string_view bytes) override { record_->writes.emplace_back(bytes); }
  void flush() override { ++record_->flushes; }

 private:
  std::shared_ptr<Recorded> record_;
};

// Refuses every write, as a closed standard output would.
class FailingOutput final : public ReportOutput {
 public:
  void write(std::string_view) override { throw platform::OsError("write", "broken pipe"); }
  void flush() override {}
};

// Every line of `text` parses as a JSON object and the text ends with a line feed.
inline void expect_json_lines(const std::string& text) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    SCOPED_TRACE(line);
    nlohmann::json parsed;
    EXPECT_NO_THROW(parsed = nlohmann::json::parse(line));
    EXPECT_TRUE(parsed.is_object());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// `document` is well-formed XML and validates against the JUnit schema beside the project.
// Without the schema only well-formedness is checked and the test is marked skipped, so
// the gap stays visible; without xmllint nothing can be checked and the same applies.
inline void expect_valid_junit(const std::string& document) {
  const platform::TempDir dir = platform::TempDir::create();
  const std::filesystem::path file = dir.path() / "report.xml";
  platform::write_file(file, document);
  const bool have_schema = std::filesystem::exists(JUNIT_SCHEMA);
  std::vector<std::string> args{"--noout"};
  if (have_schema) {
    args.emplace_back("--schema");
    args.emplace_back(JUNIT_SCHEMA);
  }
  args.push_back(file.string());
  ExeResult checked;
  try {
    checked = run_exe("xmllint", args);
  } catch (const platform::OsError& error) {
    GTEST_SKIP() << "xmllint could not be started (" << error.what() << "); the JUnit document is unchecked";
  }
  EXPECT_EQ(checked.status, 0) << checked.err << "\n" << document;
  if (!have_schema) GTEST_SKIP() << "JUnit schema not found at " << JUNIT_SCHEMA << "; checked well-formedness only";
}

}  // namespace skorrel::testing
