#include "store/history_file.h"

#include <cstdint>

#include "host/times.h"

namespace kfx {

namespace {

constexpr double kFirstDay = 25570;  // 1970-01-02
constexpr double kLastDay = 50424;   // 2038-01-19
constexpr int32_t kLastConvertibleStamp = INT32_MAX - kLocalOffsetSeconds;
// Stamps of whole days differ by 86400 a day. The origin's time of day,
// 15:06:09, lies 369 seconds after 15:00:00, but the stamps in existing files
// were worked out in floating point from the two date-times: the seconds
// between them come out just below the whole number and truncate one lower,
// on every day of the range.
constexpr int64_t kStampOffset = 370;

uint32_t GetLittle32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

HistoryRecord RecordAt(const char* p) {
  return {static_cast<int32_t>(GetLittle32(p)), GetLittle32(p + 4)};
}

void PutLittle32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

Status DayStamp(double day, int32_t* stamp) {
  if (!(day >= kFirstDay && day <= kLastDay))
    return Status::InvalidArgument("bar day outside the range of a day stamp");
  *stamp = static_cast<int32_t>((static_cast<int64_t>(day) - kDayOf1970) * kSecondsPerDay -
                                kStampOffset);
  return Status::OK();
}

bool StampDay(int32_t stamp, double* day) {
  // The bar time conversion works in 32 bits and cannot take the stamps of
  // the last local hours a stamp can hold, the stamp of 2038-01-19 among
  // them. All of them fall on that day.
  if (stamp > kLastConvertibleStamp) {
    *day = kLastDay;
    return true;
  }
  LocalDateTime t;
  if (!ToLocalTime(stamp, &t)) return false;
  *day = DayNumber(t);
  return true;
}

bool IsBlankRecord(const HistoryRecord& record) {
  return record.stamp == 0 && record.value_bits == 0;
}

size_t CountedBytes(const std::string& data) {
  size_t end = data.size() - data.size() % kHistoryRecordSize;
  while (end > 0 && IsBlankRecord(RecordAt(data.data() + end - kHistoryRecordSize)))
    end -= kHistoryRecordSize;
  return end;
}

std::vector<HistoryRecord> ParseHistory(const std::string& data, std::vector<FileNote>* notes) {
  const size_t counted = CountedBytes(data);
  std::vector<HistoryRecord> records(counted / kHistoryRecordSize);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i] = RecordAt(data.data() + i * kHistoryRecordSize);
    double day;
    if (notes != nullptr && !StampDay(records[i].stamp, &day))
      Note(notes, FileNote::StampNamesNoDay(static_cast<int64_t>(i * kHistoryRecordSize),
                                            records[i].stamp));
  }
  const size_t whole = data.size() - data.size() % kHistoryRecordSize;
  if (counted < whole)
    Note(notes,
         FileNote::BlankRecords(static_cast<int64_t>(counted),
                                static_cast<int64_t>((whole - counted) / kHistoryRecordSize)));
  if (whole < data.size())
    Note(notes, FileNote::HistoryPartialRecord(static_cast<int64_t>(whole),
                                               static_cast<int64_t>(data.size() - whole),
                                               kHistoryRecordSize));
  return records;
}

std::string FormatHistory(const std::vector<HistoryRecord>& records) {
  std::string out;
  out.reserve(records.size() * kHistoryRecordSize);
  for (const HistoryRecord& r : records) {
    PutLittle32(&out, static_cast<uint32_t>(r.stamp));
    PutLittle32(&out, r.value_bits);
  }
  return out;
}

}  // namespace kfx
