#pragma once
// --record: one JSON object per trial, one per line (JSON lines), written as trials end, and
// a closing line once the run ends.

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "explore/exploration.h"
#include "explore/options.h"
#include "explore/report.h"
#include "explore/trial.h"
#include "platform/file_io.h"

namespace skorrel::explore {

// The form of the record, in its descriptions (`record_version`): 2 ends each slice's record
// with a closing line. A record without one is of form 1, which ends where its trials do.
inline constexpr unsigned RECORD_VERSION = 2;

// What defines the exploration a record belongs to, carried by each of its lines: every
// option that decides which trials run and how they are judged, the slice, and what a
// reproduction command needs (the program and the stand-in's MORV_FAULT), one key for each
// row of exploration_fields(). `report` merges only records whose descriptions agree in the
// fields that every slice shares.
nlohmann::ordered_json exploration_description(const ReproductionContext& exploration);

// The trial as one line of JSON, ending in a line feed. Times are milliseconds since the
// trial began, on the monotonic clock; null for a step that did not happen. A duplicated or
// lost message's trial carries both outputs. `exploration`, when not null, is added.
std::string record_line(const TrialResult& result, const nlohmann::ordered_json& exploration = nullptr);

// The last line of a slice's record, ending in a line feed: why the run ended (`slice_end`)
// and how many trial lines it wrote before (`trials_run`), so that a record that stops without
// it is known to be cut short. `exploration`, when not null, is added.
std::string closing_line(RunEnd end, std::uint64_t trials_run, const nlohmann::ordered_json& exploration = nullptr);

class RecordFile {
 public:
  // Creates or empties the file. Throws ExploreError naming it and the system's error.
  explicit RecordFile(const std::filesystem::path& path, nlohmann::ordered_json exploration = nullptr);
  // Writes and flushes one line, so that an interrupted run keeps every finished trial.
  // Throws ExploreError.
  void write(const TrialResult& result);
  // Writes and flushes the line of an explained violation (no trial). Throws ExploreError.
  void write(const Explanation& explanation);
  // Writes and flushes a line of another kind's making, counted as a trial when `trial`: its
  // object, with the exploration added when the record has one. Throws ExploreError.
  void write(nlohmann::ordered_json line, bool trial);
  // Writes and flushes the closing line, counting the trials written. Throws ExploreError.
  void close(RunEnd end);

 private:
  void put(const std::string& line);

  std::filesystem::path path_;
  nlohmann::ordered_json exploration_;
  platform::FileStream out_;
  std::uint64_t written_ = 0;
};

}  // namespace skorrel::explore
