// KSAVE history files: a plain run of 8-byte records, each the day stamp of a
// trading day and the value stored for it, little-endian, with no header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "store/file_note.h"

namespace kfx {

struct HistoryRecord {
  int32_t stamp;        // day stamp of the day the value belongs to
  uint32_t value_bits;  // the value's float bits, as the host passed them
};

constexpr size_t kHistoryRecordSize = 8;

// The day stamp of a day number: the whole seconds from 1970-01-01 15:06:09
// to 15:00:00 of that day. Only the days 1970-01-02 ... 2038-01-19 have one;
// any other day is InvalidArgument.
Status DayStamp(double day, int32_t* stamp);

// The day number a stored stamp stands for; false for a stamp that names no
// day (the bar time conversion cannot take it).
bool StampDay(int32_t stamp, double* day);

// Eight zero bytes: what a power cut can leave at the end of a file whose
// appended record had not reached the disk. No day has the stamp 0, so the
// library never writes one.
bool IsBlankRecord(const HistoryRecord& record);

// The length of the part of a history file's data the library counts: its
// whole records up to the last one that is not blank. A trailing partial
// record and blank records at the end lie past it; the next history write
// overwrites or cuts them off.
size_t CountedBytes(const std::string& data);

// The records of a history file that the library counts (CountedBytes), the
// first at offset 0. With `notes`, also notes a stamp that names no day, the
// blank records at the end and a trailing partial record.
std::vector<HistoryRecord> ParseHistory(const std::string& data,
                                        std::vector<FileNote>* notes = nullptr);

// The bytes of a history file holding these records.
std::string FormatHistory(const std::vector<HistoryRecord>& records);

}  // namespace kfx
