#pragma once
// The built skorrel-explore run to its end against the built stand-in, for the end-to-end
// tests.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/support/run_exe.h"

namespace skorrel::testing {

// The environment of an exploration that traces the product: LeakSanitizer stops a
// process's threads by tracing them, which a traced product cannot let it do, so an
// instrumented product would end with its fatal error instead of its work.
inline Env traced_env() {
  Env env;
  if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr) {
    env.emplace_back("ASAN_OPTIONS", std::string(asan) + ":detect_leaks=0");
  }
  return env;
}

// One exploration, with its homes in a directory of its own so that anything left behind
// shows.
struct ExplorerRun {
  skorrel::platform::TempDir homes = skorrel::platform::TempDir::create();
  skorrel::platform::TempDir files = skorrel::platform::TempDir::create();
  ExeResult result;

  ExplorerRun(const std::string& fault, std::vector<std::string> args, Env env = {}, const ExeOptions& options = {}) {
    // The built stand-in, unless the test names another product.
    if (std::find(args.begin(), args.end(), "--morv") == args.end()) args.insert(args.end(), {"--morv", MORV_EXE});
    // Four trials at a time unless the test says: the default, twice the processors, starts
    // dozens of hook checks at once on a large machine, and they come later than asked, past
    // the windows the tests aim at.
    if (std::find(args.begin(), args.end(), "--jobs") == args.end()) args.insert(args.end(), {"--jobs", "4"});
    // A traced listener starts slowly on a loaded machine, an instrumented one more so: its
    // info.json gets a limit far above what it needs on an idle one. Ready is still ready.
    if (std::find(args.begin(), args.end(), "--fault") != args.end() &&
        std::find(args.begin(), args.end(), "--settle") == args.end()) {
      args.insert(args.end(), {"--settle", "ready=3000"});
    }
    args.insert(args.end(), {"--record", record_path().string()});
    env.insert(env.begin(), {{"TMPDIR", homes.path().string()}, {"MORV_FAULT", fault}});
    result = run_exe(EXPLORE_EXE, args, env, options);
  }

  std::filesystem::path record_path() const { return files.path() / "trials.jsonl"; }

  // Every line of the record: its trials, then its closing line.
  std::vector<nlohmann::json> lines() const {
    std::vector<nlohmann::json> lines;
    const std::string text = skorrel::platform::read_file(record_path());
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(nlohmann::json::parse(text.substr(at, end - at)));
    }
    EXPECT_EQ(at, text.size()) << "the record ends in the middle of a line";
    return lines;
  }

  // The trials of the record, without its closing line.
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> trials = lines();
    EXPECT_FALSE(trials.empty() || !trials.back().contains("slice_end")) << "the record has no closing line";
    if (!trials.empty() && trials.back().contains("slice_end")) trials.pop_back();
    return trials;
  }

  // Outcome counts per hook delay, from the record.
  std::map<unsigned, std::map<std::string, int>> by_delay() const {
    std::map<unsigned, std::map<std::string, int>> counts;
    for (const nlohmann::json& line : records()) ++counts[line.at("hook_delay_ms").get<unsigned>()][line.at("outcome")];
    return counts;
  }

  void expect_nothing_left() const {
    std::string left;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(homes.path(), error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
      // ThreadSanitizer's run-time in an instrumented product makes a file of its own in
      // TMPDIR and unlinks it at once; under an injected unlink error it stays. Not a home.
      if (entry->path().filename().string().starts_with("tsan.rodata.")) continue;
      left += "\n  " + entry->path().string();
    }
    EXPECT_TRUE(left.empty()) << "an isolated home was left behind:" << left;
  }
};

}  // namespace skorrel::testing
