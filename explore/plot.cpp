#include "explore/plot.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "explore/error.h"
#include "explore/plot_script.h"
#include "platform/cleanup_registry.h"
#include "platform/environment.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

namespace skorrel::explore {
namespace {

// Runs the script, fed on standard input, with `args`; its exit code and standard error. A
// Python that stops reading the script early (it cannot start, say) says so in its exit code
// and standard error, which tell more than the failed write.
platform::ChildOutput run_script(const std::string& python, std::string_view script,
                                 const std::vector<std::string>& args) {
  platform::Command command(python);
  command.arg("-");
  for (const std::string& arg : args) command.arg(arg);
  command.stdin_mode = platform::Stdio::pipe;
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  // Registered, in a tree of its own, so that an interrupt while it draws ends it with
  // whatever it started, instead of leaving it to write the picture after we have died.
  command.own_process_tree = true;
  platform::PendingRegistration pending = platform::CleanupRegistry::process().prepare();
  platform::Child child = platform::Child::spawn(command);
  const platform::CleanupToken registration = pending.register_child(child);
  return child.run_to_end(script);
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The last line that says something: a Python that fails outside the script's own guard
// prints a traceback, whose last line names the error.
std::string last_line(const std::string& text) {
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  const std::size_t newline = text.find_last_of('\n', end);
  const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
  return text.substr(begin, end + 1 - begin);
}

}  // namespace

void check_plot_destination(const std::string& output) {
  const std::filesystem::path path(output);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) throw ExploreError(output + " is a folder");
  if (std::filesystem::is_regular_file(status)) {
    // Opened for writing, as the drawing will open it, and given nothing: a read-only file
    // system or a file closed to us says so here, while the file keeps its bytes and its time.
    const std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) {
      // The C library's errno, which on Windows is no system error code: described by the C
      // library.
      const int code = errno;
      throw ExploreError("cannot write to " + output + ": " + std::generic_category().message(code) + " (os error " +
                         std::to_string(code) + ")");
    }
    return;
  }
  // A named pipe would hold an open for writing until a reader came: what is there but no
  // plain file is left to the drawing.
  if (std::filesystem::exists(status)) return;
  // Made and removed again: only the system can say whether the folder takes a new file.
  platform::write_file(path, "");
  // Through a link to a file not there yet, the file made is the link's target: that is the
  // one removed, and the link stays.
  const std::filesystem::path made = std::filesystem::canonical(path, error);
  std::filesystem::remove(error ? path : made, error);
}

std::optional<std::string> find_plotting_python() {
  std::vector<std::string> candidates;
  if (const auto chosen = platform::env_text("SKORREL_PYTHON")) {
    candidates.push_back(*chosen);
  } else {
    for (const std::string_view candidate : PYTHON_CANDIDATES) candidates.emplace_back(candidate);
  }
  for (const std::string& python : candidates) {
    try {
      if (run_script(python, PLOT_SCRIPT, {"--check"}).code == 0) return python;
    } catch (const std::exception&) {
      // Not there, or not runnable: the next one.
    }
  }
  return std::nullopt;
}

std::string plotting_missing_message() {
  // What to install is the system's: a package on Debian, matplotlib from PyPI on Windows.
#ifdef _WIN32
  return "--plot needs Python 3 with matplotlib, which was not found: install Python 3 from python.org and then "
         "matplotlib with 'py -m pip install matplotlib' (or point SKORREL_PYTHON at a Python that has matplotlib)";
#else
  return "--plot needs Python 3 with matplotlib, which was not found: install the Debian package "
         "python3-matplotlib (or point SKORREL_PYTHON at a Python that has matplotlib)";
#endif
}

bool is_plot_file_name(const std::string& path) { return ends_with(path, ".png") || ends_with(path, ".svg"); }

void draw_plot(const std::string& python, const std::vector<TableRow>& rows, const std::string& title,
               const std::string& output, const PlotDimensions& dimensions) {
  nlohmann::json table;
  table["title"] = title;
  table["fault"] = dimensions.fault;
  table["expect"] = guarantee_name(dimensions.expect);
  table["rows"] = nlohmann::json::array();
  for (const TableRow& row : rows) {
    if (row.label == "all") continue;
    nlohmann::json entry;
    entry["label"] = row.label;
    entry["fault_label"] = row.fault_label.empty() ? nlohmann::json(nullptr) : nlohmann::json(row.fault_label);
    entry["trials"] = row.trials;
    std::uint64_t violations = 0;
    for (const Outcome outcome : ALL_OUTCOMES) {
      entry[std::string(outcome_name(outcome))] = row.count(outcome);
      if (is_violation(outcome, dimensions.expect)) violations += row.count(outcome);
    }
    entry["violations"] = violations;
    entry["p50"] = row.latency_p50_ms ? nlohmann::json(*row.latency_p50_ms) : nlohmann::json(nullptr);
    entry["p99"] = row.latency_p99_ms ? nlohmann::json(*row.latency_p99_ms) : nlohmann::json(nullptr);
    table["rows"].push_back(entry);
  }
  run_drawing_script(python, PLOT_SCRIPT, table.dump(), output, "the plot");
}

void run_drawing_script(const std::string& python, std::string_view script, const std::string& data,
                        const std::string& output, std::string_view what) {
  // The data goes to the script through a file of its own, removed by an interrupt's
  // clean-up too.
  // Declared first, so released last: unregistered only once the folder is gone.
  platform::CleanupToken registration;
  std::optional<platform::TempDir> scratch;
  {
    platform::PendingRegistration pending = platform::CleanupRegistry::process().prepare();
    scratch.emplace(platform::TempDir::create());
    registration = pending.register_directory(scratch->path());
  }
  const std::filesystem::path data_path = scratch->path() / "data.json";
  platform::write_file(data_path, data);
  const platform::ChildOutput result = run_script(python, script, {data_path.string(), output});
  if (result.code != 0) {
    const std::string complaint = last_line(result.err);
    throw ExploreError(std::string(what) + " could not be drawn: " +
                       (complaint.empty() ? "exit code " + std::to_string(result.code) : complaint));
  }
}

}  // namespace skorrel::explore
