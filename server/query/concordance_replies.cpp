// The replies built on a concordance: its lines, the full text of a line, and the
// statistics grid and tree.
#include <algorithm>
#include <functional>
#include <tuple>

#include "platform/numbers.h"
#include "server/query/concordance_lines.h"
#include "server/query/concordance_queries.h"
#include "server/query/line_order.h"
#include "server/query/pattern_matches.h"
#include "server/query/reply_text.h"
#include "server/query/usage_filters.h"

namespace zirna::halvik {

// The page is picked by a paging mark first, then the scroll bar, then a chosen line off the page;
// else it stays. On success CurrentLine lies inside [first, end) and that range is in order, which
// answerGrid relies on. On false, first and end are left as they came.
bool ConcordanceQueries::pageLines(ConcRequest& r, ConcLines& lines, std::int64_t& first,
                                   std::int64_t& end) const {
  // A whole sort of the concordance starts once this page is selected.
  struct StartAfter {
    std::function<void()> sort;
    ~StartAfter() {
      if (sort) sort();
    }
  } after;
  if (!m_sorted.concordance(r, lines, &after.sort) || lines.all().empty()) return false;
  StringList& p = *r.params;
  p.setValue("ListPos", "");
  const auto n = static_cast<std::int64_t>(lines.all().size());
  const bool print = r.code == "CT_N" && p.value("PrintConc") == "True";
  const std::int64_t rows = print ? n : paramNumber(p, "LBC_L_Max", kDefaultRows, 1, kMaxRows);
  // The last page is kept full: 95 lines in pages of 10 give 85. With fewer lines than rows it is
  // 0.
  const std::int64_t lastStart = std::max<std::int64_t>(0, n - rows);
  first = r.pos.FirstLine;
  std::int64_t current = r.pos.CurrentLine;
  const auto bar = parseInt32(p.value("ConcSBar"));
  if (const auto paged = pageStartByMark(r.pos.Mark[0], first, rows, lastStart)) {
    first = *paged;
  } else if (bar) {
    // The bar is a percentage of the last start, not of the line count, so 100 lands on the last
    // full page: with lastStart 85, 50 gives 42.
    first = lastStart * std::clamp(*bar, 0, 100) / 100;
  } else if (current >= 0 && current < n && (current < first || current >= first + rows)) {
    // A line chosen off the page (a leaf of the tree): the page of the same paging that holds
    // it.
    const std::int64_t offset = current - first;
    first += (offset >= 0 ? offset / rows : -((-offset + rows - 1) / rows)) * rows;
  }
  if (print) first = 0;
  first = std::clamp<std::int64_t>(first, 0, lastStart);
  end = std::min(n, first + rows);
  if (current < first || current >= end) current = first;
  // Without a whole sort only this page is put in order, so nothing outside [first, end) may be
  // read as ranked.
  if (!lines.sorted())
    orderRange(m_tables, m_orders.formCollation(), r, lines.own, static_cast<std::size_t>(first),
               static_cast<std::size_t>(end));
  r.pos.FirstLine = static_cast<std::int32_t>(first);
  r.pos.CurrentLine = static_cast<std::int32_t>(current);
  r.pos.Mark[0] = ' ';
  r.pos.ServerNote.clear();
  p.setValue("ConcCount", "(" + toDecimal(first + 1) + "-" + toDecimal(end) + ")");
  // The reverse of the bar reading above: first 17 of lastStart 85 gives 20. A concordance that
  // fits one page has lastStart 0 and must skip the division.
  p.setValue("ConcSBar", toDecimal(lastStart == 0 ? 0 : first * 100 / lastStart));
  return true;
}

namespace {

// The printed concordance made a part at a time as the connection sends it.
class PrintedLines final : public ReplyStream {
 public:
  // size has to equal all the bytes the reply will write, since it is announced before the first
  // part is made.
  PrintedLines(LinesReply reply, std::size_t size) : m_reply(std::move(reply)), m_size(size) {}
  std::size_t size() const override { return m_size; }
  void next(std::string& out, std::size_t budget) override { m_reply.writeNext(out, budget); }
  std::size_t heldBytes() const override { return m_reply.heldBytes(); }

 private:
  LinesReply m_reply;
  std::size_t m_size;
};

}  // namespace

// Waits for the index check, then leaves to answer() whatever is not a printed concordance with a
// level from 1 to 5. For a print, one LinesReply is run through only to count its bytes and a
// second one goes into the stream.
ServiceReply ConcordanceQueries::reply(std::string_view code, std::string_view argument) const {
  if (handles(code) && !m_tables.index().waitChecked(m_checkWait))
    return {zeroReply(kNotChecked), nullptr};
  if (code != "CT_N") return {answer(code, argument), nullptr};
  ConcRequest r = decodeConcRequest(code, argument);
  if (r.pos.Level < 1 || r.pos.Level > 5 || r.params->value("PrintConc") != "True")
    return {answer(code, argument), nullptr};
  if (std::optional<std::string> refused = patternRefusal(r)) return {zeroReply(*refused), nullptr};
  ConcLines lines;
  std::int64_t first = 0;
  std::int64_t end = 0;
  if (!pageLines(r, lines, first, end)) return {zeroReply(kNoUsages), nullptr};
  // The frame needs the length first: the reply is written once, a part at a time, to measure
  // it, and written again as it is sent.
  std::size_t size = 0;
  // Both runs read the same shared lines and the same r, so the measured length matches what is
  // sent; changing r between them would break that.
  const auto shared = lines.share();
  LinesReply measured(m_tables, r, shared, first, end);
  std::string part;
  while (!measured.done()) {
    part.clear();
    measured.writeNext(part, std::size_t{1} << 20);
    size += part.size();
  }
  return {{}, std::make_unique<PrintedLines>(LinesReply(m_tables, r, shared, first, end), size)};
}

std::string ConcordanceQueries::answerLines(ConcRequest& r) const {
  ConcLines lines;
  std::int64_t first = 0;
  std::int64_t end = 0;
  if (!pageLines(r, lines, first, end)) return zeroReply(kNoUsages);
  return LinesReply(m_tables, r, lines.share(), first, end).whole();
}

std::optional<std::uint32_t> ConcordanceQueries::clickedWord(const ConcRequest& r) const {
  // A text reply leaves "T<first>-<end>" in the server note; a click on one of its words
  // sends that word's token as CurrentLine with "TabType" ending in '4'.
  const std::string tab = r.params->value("TabType");
  if (tab.size() < 5 || tab[4] != '4') return std::nullopt;
  const std::string& note = r.pos.ServerNote;
  const auto dash = note.find('-');
  if (note.size() < 4 || note[0] != 'T' || dash == std::string::npos) return std::nullopt;
  // For "T120-180" the dash is at 4, so substr(1, 3) reads 120 and the rest reads 180. The end is
  // exclusive, as answerText writes it: token 179 passes, 180 does not.
  const auto from = parseInt32(note.substr(1, dash - 1));
  const auto to = parseInt32(note.substr(dash + 1));
  const std::int32_t token = r.pos.CurrentLine;
  if (!from || !to || token < *from || token >= *to) return std::nullopt;
  // isWord reads tokenFlags without a bounds check, and the range in the note comes with the
  // request, so the token is held against the index first.
  if (static_cast<std::size_t>(token) >= m_tables.index().tokenFlags.size()) return std::nullopt;
  if (!m_tables.isWord(static_cast<std::uint32_t>(token))) return std::nullopt;
  return static_cast<std::uint32_t>(token);
}

// The lines may come unsorted: callers look at lines.sorted() and order the part they read.
bool ConcordanceQueries::wholeConcordance(ConcRequest& r, ConcLines& lines) const {
  if (!m_sorted.concordance(r, lines) || lines.all().empty()) return false;
  r.params->setValue("ListPos", "");
  return true;
}

// Shows the unit around the line's match, or another unit of the same text when a paging mark asks
// for one. The passage is left in ServerNote, against which clickedWord checks a later click.
std::string ConcordanceQueries::answerText(ConcRequest& r) const {
  const CorpusIndex& x = m_tables.index();
  ConcLines lines;
  if (!wholeConcordance(r, lines)) return zeroReply(kNoUsages);
  const auto n = static_cast<std::int64_t>(lines.all().size());
  const std::int64_t current = std::clamp<std::int64_t>(r.pos.CurrentLine, 0, n - 1);
  if (!lines.sorted())
    orderRange(m_tables, m_orders.formCollation(), r, lines.own, static_cast<std::size_t>(current),
               static_cast<std::size_t>(current + 1));
  const std::uint32_t key = lines.all()[static_cast<std::size_t>(current)];
  const ContextUnit unit = unitFor(r.pos.CharCode[0], quoteCode());
  const auto [tb, te] = m_tables.unitAround(ContextUnit::Text, key);
  // A pattern's match is marked whole, as the key is, in the units it covers.
  const auto extents = patternExtentsOf(m_tables, r);
  const auto [first, end] = extents ? extents->of(key) : std::pair{key, key + 1};
  // From the unit of the match's first token to the unit of its last: a match that runs over a
  // line break shows both lines.
  auto [b, e] =
      std::pair{m_tables.unitAround(unit, first).first, m_tables.unitAround(unit, end - 1).second};
  // A mark in the request wins; a blank one lets a two-character note such as "P+" supply it.
  char paging = r.pos.Mark[0];
  if (paging == ' ' && r.pos.ServerNote.size() == 2 && r.pos.ServerNote[0] == 'P')
    paging = r.pos.ServerNote[1];
  switch (paging) {
    case 'B':
      std::tie(b, e) = m_tables.unitAround(unit, tb);
      break;
    case 'E':
      std::tie(b, e) = m_tables.unitAround(unit, te - 1);
      break;
    case '+':
      // e is exclusive, so it is the first token of the next unit; at the end of the text the
      // passage stays as it is.
      if (e < te) std::tie(b, e) = m_tables.unitAround(unit, e);
      break;
    case '-':
      // b - 1 is the last token of the unit before. The test keeps the passage inside the text and
      // b - 1 from wrapping below zero.
      if (b > tb) std::tie(b, e) = m_tables.unitAround(unit, b - 1);
      break;
    default:
      break;
  }
  r.pos.CurrentLine = static_cast<std::int32_t>(current);
  r.pos.Mark[0] = ' ';
  r.pos.ServerNote = "T" + toDecimal(b) + "-" + toDecimal(e);
  std::string reply = replyHead("CT_W", r);
  // One record per word, with the punctuation after it and the separator before the next
  // word; punctuation before the first word goes with it.
  std::uint32_t t = b;
  while (t < e) {
    // With a quotation mark at 10, a word at 11, a comma at 12 and a word at 13, t = 10 gives word
    // 11 and next 13: one record for 10 to 12, and the loop goes on from 13.
    std::uint32_t word = t;
    while (word < e && !m_tables.isWord(word)) ++word;
    std::uint32_t next = word + 1;
    while (next < e && !m_tables.isWord(next)) ++next;
    if (word >= e) next = e;
    std::string piece;
    for (std::uint32_t u = t; u < std::min(next, e); ++u) {
      // The separator before a piece's first token already ended the previous record.
      if (u > t) appendSeparator(piece, x.tokenFlags[u]);
      appendSafe(piece, x.surfaces[x.tokenSurface[u]]);
    }
    if (next < e) appendSeparator(piece, x.tokenFlags[next]);
    // 0 marks a word inside the match and -2 a record without a word. Other words carry their
    // token plus one, so token 11 gives 12 and token 0 cannot be taken for the match.
    const std::int64_t number = word >= e                     ? -2
                                : word >= first && word < end ? 0
                                                              : std::int64_t{word} + 1;
    reply += piece + "$@$" + toDecimal(number) + "$$$";
    t = next;
  }
  appendSafe(reply, x.textNames[x.quoteText[m_tables.quoteOf(key)]]);
  reply += "$$$";
  return reply;
}

namespace {

// Characteristic codes from a code string; `fallback` when it holds none.
std::vector<std::int32_t> codesOf(std::string_view codeString,
                                  const std::vector<std::int32_t>& fallback) {
  std::vector<std::int32_t> out;
  for (char c : codeString) {
    // A byte holds its code plus 200, so byte 203 is code 3. Where char is signed such a byte
    // would be negative without the cast; bytes below 200 are skipped.
    const int code = static_cast<unsigned char>(c) - 200;
    if (code >= 0) out.push_back(code);
  }
  return out.empty() ? fallback : out;
}

}  // namespace

std::string ConcordanceQueries::answerGrid(ConcRequest& r) const {
  const CorpusIndex& x = m_tables.index();
  ConcLines page;
  std::int64_t first = 0;
  std::int64_t end = 0;
  if (!pageLines(r, page, first, end)) return zeroReply(kNoUsages);
  const std::vector<std::uint32_t>& lines = page.all();
  const std::vector<std::int32_t> codes =
      codesOf(r.params->value("Char2"),
              {static_cast<std::int32_t>(kCharForm), static_cast<std::int32_t>(kCharLemma),
               static_cast<std::int32_t>(kCharPos)});
  // pageLines has put CurrentLine inside the ordered page, so the index is in range and the line
  // has its final rank.
  const std::uint32_t key = lines[static_cast<std::size_t>(r.pos.CurrentLine)];
  // "№"
  std::string body = "\xB9$$*";
  for (std::int32_t code : codes) {
    if (const CharacteristicView* c = m_tables.characteristic(code))
      appendSafe(body, c->name);
    else if (code == quoteCode())
      body += kQuoteName;
    else if (code == quoteCode() + 1)
      body += kLineName;
    body += "$$*";
  }
  body += "$$$";
  // One row per word of the current line's context in the "TEXT" modes, else per line.
  std::vector<std::pair<std::uint32_t, std::int64_t>> rows;  // token, line number
  if (r.params->value("TabType").starts_with("TEXT")) {
    const ContextUnit unit = unitFor(r.pos.CharCode[0], quoteCode());
    const auto extents = patternExtentsOf(m_tables, r);
    const auto [first, end] = extents ? extents->of(key) : std::pair{key, key + 1};
    const int width = contextWidth(*r.params);
    // The context reaches left from the match's first token and right from its last, so the width
    // is counted in words outside the match.
    const std::uint32_t from =
        m_tables.contextAround(first, m_tables.unitAround(unit, first), width).first;
    const std::uint32_t to =
        m_tables.contextAround(end - 1, m_tables.unitAround(unit, end - 1), width).second;
    for (std::uint32_t t = from; t < to; ++t) {
      if (m_tables.isWord(t)) rows.emplace_back(t, r.pos.CurrentLine);
    }
  } else {
    for (std::int64_t i = first; i < end; ++i)
      rows.emplace_back(lines[static_cast<std::size_t>(i)], i);
  }
  // The lemma, part of speech and grammemes of a usage whose reading the tagger left unsure
  // end in '?'.
  const auto reading = [&](std::int32_t code) {
    return code >= static_cast<std::int32_t>(kCharLemma) &&
           code < static_cast<std::int32_t>(kFirstCategory + x.categoryCount);
  };
  std::int64_t shown = 1;
  for (const auto& [token, number] : rows) {
    body += toDecimal(shown++) + "$$," + toDecimal(number) + "$$*";
    const bool unsure = m_tables.unsureReadingAt(token);
    for (std::size_t c = 0; c < codes.size(); ++c) {
      // Every value of a text of two authors, joined.
      const std::string value = m_tables.valueTextAt(codes[c], token);
      appendSafe(body, value);
      if (unsure && !value.empty() && reading(codes[c])) body += kUnsureMark;
      // The first cell of the key's row closes with the headword's index between plus signs
      // instead of the plain separator. headwordOfLemma counts from 1 with 0 for none, so 7 is
      // sent as 6 and none as -1.
      if (token == key && c == 0) {
        const std::uint32_t lemma = x.tokenLemma[token];
        const std::uint32_t headword = lemma == kNone ? 0 : m_tables.headwordOfLemma(lemma);
        body += "$$+" + toDecimal(static_cast<std::int64_t>(headword) - 1) + "+";
      } else {
        body += "$$*";
      }
    }
    body += "$$$";
  }
  return replyHead("CT_D", r) + body;
}

std::string ConcordanceQueries::answerTree(ConcRequest& r) const {
  const CorpusIndex& x = m_tables.index();
  ConcLines whole;
  if (!wholeConcordance(r, whole)) return zeroReply(kNoUsages);
  if (!whole.sorted())
    orderRange(m_tables, m_orders.formCollation(), r, whole.own, 0, whole.own.size());
  const std::vector<std::uint32_t>& lines = whole.all();
  // Lemma, then word form, then text, each node with its number of lines and the number of
  // its first line.
  struct Node {
    std::uint32_t lemma, form, text;
    std::int64_t line;
  };
  std::vector<Node> nodes;
  nodes.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::uint32_t t = lines[i];
    nodes.push_back({x.tokenLemma[t], m_tables.valueAt(kCharForm, t),
                     x.quoteText[m_tables.quoteOf(t)], static_cast<std::int64_t>(i)});
  }
  // Stability keeps lines with equal lemma, form and text in rank order, so the first of such a
  // run has its lowest line number. The lines must be ranked whole beforehand.
  std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
    return std::tie(a.lemma, a.form, a.text) < std::tie(b.lemma, b.form, b.text);
  });
  auto text = [&](std::int32_t code, std::uint32_t v) -> std::string_view {
    return v == kNone ? std::string_view() : x.characteristics[code].values[v];
  };
  std::string body;
  auto item = [&](int level, std::int64_t line, std::string_view name, std::size_t count) {
    body += toDecimal(line) + ",,";
    body.append(static_cast<std::size_t>(level), '\t');
    appendSafe(body, name);
    body += " (" + toDecimal(static_cast<std::int64_t>(count)) + ")$$*";
  };
  // [i, j) is a run of one lemma, [k, m) one form in it, [u, v) one text in that. A parent is
  // written before its children and takes its line number from the first node of its run, so it
  // shares it with its first child.
  for (std::size_t i = 0; i < nodes.size();) {
    std::size_t j = i;
    while (j < nodes.size() && nodes[j].lemma == nodes[i].lemma) ++j;
    item(0, nodes[i].line, text(kCharLemma, nodes[i].lemma), j - i);
    for (std::size_t k = i; k < j;) {
      std::size_t m = k;
      while (m < j && nodes[m].form == nodes[k].form) ++m;
      item(1, nodes[k].line, text(kCharForm, nodes[k].form), m - k);
      for (std::size_t u = k; u < m;) {
        std::size_t v = u;
        while (v < m && nodes[v].text == nodes[u].text) ++v;
        item(2, nodes[u].line, x.textNames[nodes[u].text], v - u);
        u = v;
      }
      k = m;
    }
    i = j;
  }
  return replyHead("CT_R", r) + body;
}

}  // namespace zirna::halvik
