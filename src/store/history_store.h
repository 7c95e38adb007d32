// KSAVE's history files as the library reads and writes them: the latest
// value read back, and a day's record written into the file as it is now,
// under the file's hold (data_lock.h), in place while the file is still the
// one read, or replaced whole only while it is (shared_write.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"
#include "store/history_file.h"

namespace kfx {

// The numbered folders are made outside the library and never by it; until
// folder n exists, all its stocks share the one file "a<n>.oth" beside it.
struct HistoryPlace {
  std::string folder, own_file, shared_file;
};

// Where the history of `code` lies in the folder numbered by folder_arg
// (rounded), its file named by KSAVE's naming selector. InvalidArgument for
// a code no file may be named by or a number out of range; NotLoaded when
// the library is not loaded.
Status HistoryPlaceOf(const std::string& code, int32_t selector, float folder_arg,
                      HistoryPlace* place);

// The latest value stored, bit for bit, into *value; no file or no record
// leaves it as it is and creates nothing. The folder's own file is tried
// first, the folder looked at only when that file is missing.
Status ReadLatestValue(const HistoryPlace& place, float* value);

// Stores `today`, the record of `day`: with keep_all_days one record per
// day, days increasing (the same day rewrites the last record's value, a
// later day appends, an earlier day changes nothing); otherwise the file
// keeps this one record. The file is synced in the background.
Status WriteDayValue(const HistoryPlace& place, const HistoryRecord& today, double day,
                     bool keep_all_days);

}  // namespace kfx
