// The reference the keyed memory stores are checked against: the KMEM2 and
// KMEMBLK operation tables written out as plain scans over a vector of lines,
// row by row, with no index and no cleverness. Slow by design.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/codes.h"
#include "host/frame.h"
#include "host/value_text.h"
#include "platform/env.h"
#include "platform/locale.h"
#include "store/keyed_values.h"
#include "store/store_answer.h"
#include "store/tag_list.h"

namespace kfx {

// Whether text holds key with no ASCII letter or digit right after it.
inline bool ModelHolds(const std::string& text, const std::string& key) {
  // A rejected match does not end the search, since a good one may follow. For key "A5ASH6" in
  // "A5ASH60 A5ASH6=1", the match at 0 is followed by '0' and dropped, and the one at 8 is
  // followed by '=' and accepted.
  for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) {
    size_t after = p + key.size();
    if (after == text.size()) return true;
    char c = text[after];
    // Bytes above 0x7F are not letters here, so a double-byte character ends a code. What stands
    // before the key is not tested at all.
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return true;
  }
  return false;
}

inline std::string ModelText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// KMEM2.
struct KeyedValuesModel {
  std::vector<std::string> lines;

  std::string Text() const { return ModelText(lines); }

  StoreAnswer Run(int32_t op, int32_t n, float value, const std::string& market) {
    const std::string marker = "A" + std::to_string(n) + "A";
    const std::string key = marker + market;
    if (op == 1) {
      if (value < -999999.0f) return AnswerWithoutTrigger(0);
      if (!std::isfinite(value)) Fail("not finite");
      const std::string line = Trim(key + "=" + FixedText(value));
      bool found = false;
      for (std::string& l : lines) {
        if (!ModelHolds(l, key)) continue;
        found = true;
        if (l != line) {
          l = line;
          return {1, true};
        }
      }
      if (found) return {0, true};  // written all the same: the file may differ
      lines.push_back(line);
      return {1, true};
    }
    // Removals count whatever memory holds: the file may hold the lines.
    if ((op == 3 || op == 4) && lines.empty()) return {0, true};
    if (op == 2 && lines.empty()) return AnswerWithoutTrigger(0);
    if (op == 2) {
      for (const std::string& l : lines) {
        if (!ModelHolds(l, key)) continue;
        std::string rest = l;
        const std::string part = key + "=";
        std::string out;
        size_t from = 0, at;
        while ((at = rest.find(part, from)) != std::string::npos) {
          out += rest.substr(from, at - from);
          from = at + part.size();
        }
        out += rest.substr(from);
        double v;
        if (!ReadDecimal(Trim(out), &v) || !(std::fabs(v) <= FLT_MAX)) Fail("not a number");
        return {static_cast<float>(v), false};
      }
      return {0, false};
    }
    if (op == 3) {
      bool removed = false;
      for (size_t i = 0; i < lines.size();) {
        if (ModelHolds(lines[i], key)) {
          lines.erase(lines.begin() + i);
          removed = true;
        } else {
          ++i;
        }
      }
      return {removed ? 1.0f : 0.0f, true};
    }
    if (op == 4) {
      for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i].find(marker) != std::string::npos) lines.erase(lines.begin() + i);
      }
      return {1, true};
    }
    if (op == 5) {
      lines.clear();
      return {1, true};
    }
    return {};
  }
};

// KMEMBLK.
struct TagListModel {
  std::vector<std::string> lines;

  std::string Text() const { return ModelText(lines); }

  StoreAnswer Run(int32_t op, int32_t n, int32_t m, float quorum, const std::string& market) {
    const std::string marker = "A" + std::to_string(n) + "A";
    const std::string key = marker + market;
    if ((op == 0 && n == 0) || op == 5) {
      lines.clear();
      return {1, true};
    }
    if (op == 0) {
      for (size_t i = 0; i < lines.size(); ++i) {
        if (ModelHolds(lines[i], key)) {
          lines.erase(lines.begin() + i);
          return {1, true};
        }
      }
      return {0, true};  // the file may hold it
    }
    if (op == 1) {
      HostLocale* locale = GetLocale();
      if (ModelHolds(locale->UpperCase(Text()), locale->UpperCase(key))) return {0, true};
      lines.push_back(key);
      return {1, true};
    }
    if (op == 2) {
      for (const std::string& l : lines) {
        if (Trim(l) == Trim(key)) return {1, false};
      }
      return {0, false};
    }
    if (op == 3) {
      int count = 0;
      for (const std::string& l : lines) {
        if (l.find(marker) != std::string::npos) ++count;
      }
      return {static_cast<float>(count), false};
    }
    if (op == 4) return {static_cast<float>(lines.size()), false};
    if (op == 6) {
      if (lines.empty()) return AnswerWithoutTrigger(0);
      int32_t q = RoundArg(std::fabs(quorum));
      int64_t need = static_cast<int64_t>(m) - n + 1;
      if (q >= need) q = 0;
      if (q > 0) need = q;
      int64_t hits = 0;
      for (const std::string& l : lines) {
        if (hits >= need) break;
        for (int64_t k = n; k <= m; ++k) {
          if (l == "A" + std::to_string(k) + "A" + market) {
            ++hits;
            break;
          }
        }
      }
      return {hits >= need ? 1.0f : 0.0f, false};
    }
    return {};
  }
};

// An operation of a list or of its model as a call makes it: the answer, or
// the CallError the call fails with. The lists answer a Status beside the
// answer; the models throw as the call would.
inline StoreAnswer RunAsCall(KeyedValues& list, int32_t op, int32_t n, float value,
                             const std::string& market) {
  StoreAnswer answer;
  FailOnError(list.Run(op, n, value, market, &answer));
  return answer;
}
inline StoreAnswer RunAsCall(TagList& list, int32_t op, int32_t n, int32_t m, float quorum,
                             const std::string& market) {
  StoreAnswer answer;
  FailOnError(list.Run(op, n, m, quorum, market, &answer));
  return answer;
}
inline StoreAnswer RunAsCall(KeyedValuesModel& model, int32_t op, int32_t n, float value,
                             const std::string& market) {
  return model.Run(op, n, value, market);
}
inline StoreAnswer RunAsCall(TagListModel& model, int32_t op, int32_t n, int32_t m, float quorum,
                             const std::string& market) {
  return model.Run(op, n, m, quorum, market);
}

}  // namespace kfx
