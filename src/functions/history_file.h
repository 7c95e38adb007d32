// KSAVE history files: a plain run of 8-byte records, each the day stamp of a
// trading day and the value stored for it, little-endian, with no header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kfx {

struct HistoryRecord {
  int32_t stamp;        // day stamp of the day the value belongs to
  uint32_t value_bits;  // the value's float bits, as the host passed them
};

constexpr size_t kHistoryRecordSize = 8;

// The day stamp of a day number: the whole seconds from 1970-01-01 15:06:09
// to 15:00:00 of that day. Only the days 1970-01-02 ... 2038-01-19 have one;
// any other day fails the call.
int32_t DayStamp(double day);

// The day number a stored stamp stands for. Fails the call for a stamp the
// bar time conversion cannot take.
double StampDay(int32_t stamp);

// The records of a history file. A trailing partial record is left out, so
// the next write of the file drops it.
std::vector<HistoryRecord> ParseHistory(const std::string& data);

// The bytes of a history file holding these records.
std::string FormatHistory(const std::vector<HistoryRecord>& records);

}  // namespace kfx
