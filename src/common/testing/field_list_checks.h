#pragma once
// The checks every data block's field list passes: a row of the text and the
// JSON member beside it show the same datum, so changing that datum changes
// both, and nothing else.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "common/report_fields.h"

namespace bramlex::testing {

template <typename Input>
struct DatumChange {
  const char* datum;
  std::function<void(Input&)> change;
  bool inText = true;  // false: the datum is a JSON member only
};

// For each change of the input: a field shown before and after whose JSON
// member changed has its row changed too (a row may also change with a datum
// whose member stands elsewhere, as the bytes of a count of blocks do); the
// datum reaches the JSON always, the text when it is in the text. Every row
// with a value and a JSON member must be reached by some change.
template <typename Input, typename FieldsOf>
void ExpectRowsAndMembersChangeTogether(const Input& base, FieldsOf fieldsOf,
                                        const std::vector<DatumChange<Input>>& changes) {
  const std::vector<report::ReportField> before = fieldsOf(base);
  std::set<std::size_t> reached;
  for (const DatumChange<Input>& c : changes) {
    SCOPED_TRACE(c.datum);
    Input changed = base;
    c.change(changed);
    const std::vector<report::ReportField> after = fieldsOf(changed);
    ASSERT_EQ(after.size(), before.size());
    bool textMoved = false;
    bool jsonMoved = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
      const bool text = report::FieldText(before[i]) != report::FieldText(after[i]);
      const bool json = before[i].json != after[i].json;
      if (!text && !json) continue;
      reached.insert(i);
      textMoved = textMoved || text;
      jsonMoved = jsonMoved || json;
      if (json && before[i].shown && after[i].shown) {
        EXPECT_TRUE(text) << "the member changed, its row «" << report::FieldLine(before[i]).toStdString()
                          << "» did not";
      }
    }
    EXPECT_TRUE(jsonMoved) << "the JSON does not show it";
    EXPECT_EQ(textMoved, c.inText) << (c.inText ? "the text does not show it" : "the text shows it");
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].shown && !before[i].value.isEmpty() && !before[i].json.empty()) {
      EXPECT_TRUE(reached.count(i)) << "no change reaches «" << report::FieldLine(before[i]).toStdString() << "»";
    }
  }
}

}  // namespace bramlex::testing
