#pragma once
// What the records that `report` merges lack of their exploration: slices without a record,
// slices cut short or stopped before their trials ran out, trials missing from a slice.

#include <string>

#include "explore/merge.h"

namespace skorrel::explore {

struct Completeness {
  // One line with its line feed, "incomplete: ..." or "complete as asked: ...", on every slice
  // that did not run all its trials and every trial missing; empty when every trial is there.
  std::string line;
  // Whether the records answer what the exploration asked: every trial of it, or of a slice
  // that --duration or --until-violation stopped, every trial it ran. A slice missing, cut
  // short (no closing line), interrupted, stopped for its output, or of an older record that
  // does not hold all its trials is not.
  bool complete = true;
};

Completeness completeness(const MergedRecords& merged);

}  // namespace skorrel::explore
