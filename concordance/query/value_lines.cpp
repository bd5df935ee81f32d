// The characteristics, groups and value-list replies read into plain rows, and the texts the
// value-list side writes from them.
#include "concordance/query/value_lines.h"

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"

namespace zirna {
namespace {

constexpr std::string_view kGroupSeparator = " - ";
// Marks where the count begins in a value line. Since it starts with a blank, a slash directly
// after a letter stays part of the value.
constexpr std::string_view kCountMark = " /";
constexpr std::string_view kStars = "****************";
constexpr std::string_view kFoundOpen = "(Найдено "_cp1251;
constexpr std::string_view kFoundClose = ") :"_cp1251;
constexpr std::string_view kDistanceOpen = "(совм.встречаемость на расстоянии "_cp1251;
constexpr std::string_view kUsageCount = "Кол.словоупотр."_cp1251;
constexpr std::string_view kUsageVolume = "Объём(словоупотр.)"_cp1251;
// " № "
constexpr std::string_view kNumberSign = " \xB9 ";

// The row's line of the summary: characteristic and value joined by a hyphen, or the
// characteristic alone with a hyphen for a row that does not filter.
std::string summaryRowText(const SummaryRow& row) {
  // Only the first '=' counts, so one inside the value is left as it is. "Падеж = вн" becomes
  // "Падеж - вн" when ticked and "Падеж -" when not.
  const std::size_t equals = row.caption.find('=');
  std::string text;
  if (row.ticked) {
    text = row.caption;
    if (equals != std::string::npos) text[equals] = '-';
  } else {
    // Without '=' the position is npos and substr() takes the whole caption.
    text = row.caption.substr(0, equals);
    text += '-';
  }
  // An empty distance and "0" both mean that no distance note is added.
  if (!row.distance.empty() && row.distance != "0") {
    text += kDistanceOpen;
    text += row.distance;
    text += ") c";
  }
  return text;
}

}  // namespace

const std::string_view kNoValueText = "  ** НЕТ значения **  "_cp1251;

std::vector<Characteristic> readCharacteristics(std::string_view body) {
  const StringList entries = StringList::fromCommaText(body);
  std::vector<Characteristic> out;
  // Entries are taken in pairs, name then count; with an odd number of entries the last name has
  // no partner, which the test inside the loop allows for.
  for (std::size_t i = 0; i < entries.size(); i += 2) {
    Characteristic c{entries[i], 0};
    if (i + 1 < entries.size()) {
      if (const auto count = parseInt32(entries[i + 1])) c.values = *count;
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::string groupCodeString(std::string_view digits) {
  std::string codes;
  // One pass over the digits per rank, so characteristics of equal rank keep their index order.
  // For "201" rank 1 finds index 2 and rank 2 finds index 0, giving the bytes 202, 200; the 0
  // matches no rank.
  for (char rank = '1'; rank <= '9'; ++rank) {
    for (std::size_t p = 0; p < digits.size(); ++p) {
      if (digits[p] != rank || p > static_cast<std::size_t>(kMaxCodedIndex)) continue;
      codes += static_cast<char>(kCodeBase + static_cast<int>(p));
    }
  }
  return codes;
}

std::vector<GroupEntry> readGroups(std::string_view body) {
  const StringList entries = StringList::fromCommaText(body);
  std::vector<GroupEntry> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    GroupEntry group;
    const std::string& text = entries[i];
    // The split is at the first separator; everything after it is read as digits.
    const std::size_t separator = text.find(kGroupSeparator);
    if (separator == std::string::npos) {
      group.name = text;
    } else {
      group.name = text.substr(0, separator);
      // Set by the separator alone, so it is true even when the digits yield no codes and the
      // string is empty.
      group.hasCodes = true;
      group.codes =
          groupCodeString(std::string_view(text).substr(separator + kGroupSeparator.size()));
    }
    out.push_back(std::move(group));
  }
  return out;
}

ValuePage readValueLines(std::string_view body, bool allowEmpty) {
  ValuePage page;
  std::size_t pos = 0;
  while (auto element = nextListElement(body, pos)) {
    const auto ref = parseItemReference(*element);
    // An element without a valid reference ends the page: the elements after it are not read, and
    // the lines gathered so far are returned.
    if (!ref) break;
    ValueLine line;
    line.text = elementText(*element);
    if (line.text.empty() || line.text.starts_with(kCountMark)) {
      if (!allowEmpty) {
        ++page.skippedEmpty;
        // Leaves before showCounts is touched, so a skipped value has no say in whether the count
        // column appears.
        continue;
      }
      // Inserted in front rather than assigned, so that a count in the line survives for the split
      // below: " /12" ends up as the no-value text with count text "12".
      line.text.insert(0, kNoValueText);
    }
    const std::size_t mark = line.text.find(kCountMark);
    if (mark != std::string::npos) {
      // The count has to be copied out before the resize cuts it off the text.
      line.countText = line.text.substr(mark + kCountMark.size());
      line.text.resize(mark);
      line.hasCount = true;
    }
    line.reference = ref->Reference;
    line.volume = ref->Volume;
    line.ordinal = ref->Ordinal;
    // Overwritten by each line kept, which leaves the state of the last one.
    page.showCounts = line.hasCount;
    page.lines.push_back(std::move(line));
  }
  return page;
}

std::vector<std::string> fullListSummary(const std::vector<SummaryRow>& rows,
                                         const ValuePage& page) {
  std::vector<std::string> out;
  out.reserve(page.lines.size() + 5);
  out.emplace_back();
  out.emplace_back(kStars);
  std::string header(kFoundOpen);
  const auto found = static_cast<std::int64_t>(page.lines.size());
  header += toDecimal(found);
  header += ' ';
  header += countedForm(found, "значение"_cp1251, "значения"_cp1251, "значений"_cp1251);
  header += kFoundClose;
  out.push_back(std::move(header));
  // One line per row; a row after another ends the line before with " + ".
  const std::size_t firstRow = out.size();
  for (const SummaryRow& row : rows) {
    if (!row.visible) continue;
    if (out.size() > firstRow) out.back() += " + ";
    out.push_back(summaryRowText(row));
  }
  out.emplace_back(kStars);
  for (const ValueLine& line : page.lines) {
    std::string text = line.text;
    text += " / ";
    // The number comes from the item reference, not from the count text, so it is written for
    // lines without a count too.
    text += toDecimal(line.volume);
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::vector<std::string>> fullListTable(const ValuePage& page) {
  std::vector<std::vector<std::string>> out;
  out.reserve(page.lines.size() + 1);
  // The headings are plain literals, while the values are Windows-1251 and have to be converted
  // before they join them in the table.
  out.push_back({"Значение", "Вхождения"});
  for (const ValueLine& line : page.lines) {
    out.push_back({cp1251ToUtf8(line.text), toDecimal(line.volume)});
  }
  return out;
}

std::string quantityCaption(std::int32_t charCode) {
  return std::string(charCode <= 1 ? kUsageCount : kUsageVolume);
}

ValueStatus valueStatus(int rows, std::int32_t totalValues, int selectedRow, std::int32_t reference,
                        std::int32_t ordinal) {
  // Reference and ordinal count from 0 and are shown from 1. They are widened before the addition,
  // so the largest 32-bit value cannot overflow.
  const std::int64_t r = static_cast<std::int64_t>(reference) + 1;
  const std::int64_t o = static_cast<std::int64_t>(ordinal) + 1;
  ValueStatus status;
  status.text = toDecimal(rows);
  status.text += " (";
  status.text += toDecimal(totalValues);
  status.text += ")  ";
  status.text += kNumberSign;
  // Equal numbers are written once; otherwise the ordinal comes first with the reference in
  // brackets, as in "85(12)" for ordinal 84 and reference 11.
  if (r == o) {
    status.text += toDecimal(r);
  } else {
    status.text += toDecimal(o);
    status.text += '(';
    status.text += toDecimal(r);
    status.text += ')';
  }
  const std::int64_t shown = r == o ? r : o;
  // The shown number less the selected row is the number of the page's first row, and rows - 1
  // more is that of its last. With 20 rows, row 4 selected and number 85 the page runs from 81 to
  // 100, so the end is reached when there are 100 values. This needs selectedRow to count from 0.
  status.endReached = shown - selectedRow + rows - 1 == totalValues;
  return status;
}

}  // namespace zirna
