// Pattern evaluation: tests resolved against the lexicon, the pattern compiled into a small
// automaton over words, and the automaton run from each possible start inside its unit.
#include "server/query/pattern_matches.h"

#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <span>

#include "platform/cp1251.h"
#include "server/query/parallel_chunks.h"

namespace zirna::halvik {
namespace {

using pattern::Field;
using pattern::TokenExpr;

// Literals in this source are UTF-8 and messages leave in cp1251, so text already in cp1251 must
// be turned to UTF-8 before it is joined in, as the regex error in admittedValues does with the
// test's value.
std::string message1251(const std::string& utf8) { return utf8ToCp1251(utf8); }

bool isRegexSpecial(char c) {
  return std::string_view("\\.^$|?*+()[]{}").find(c) != std::string_view::npos;
}

// An empty value counts as literal. One with an escape, such as "\.", does not, because the
// backslash itself is special, so it goes to RE2, which reads the escape.
bool isLiteral(std::string_view value) {
  return std::none_of(value.begin(), value.end(), isRegexSpecial);
}

// Lower case for the letters above ASCII only: RE2 folds the ASCII ones itself, and lowering
// them here would turn escapes such as \D into others.
std::string lowerAboveAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: without it a cp1251 letter would be negative and fail
    // the comparison with 0x80.
    if (static_cast<unsigned char>(c) >= 0x80) c = lowerCase1251(c);
  }
  return out;
}

ContextUnit contextUnitOf(pattern::Unit unit) {
  switch (unit) {
    case pattern::Unit::Line:
      return ContextUnit::Line;
    case pattern::Unit::Text:
      return ContextUnit::Text;
    case pattern::Unit::Quote:
      break;
  }
  return ContextUnit::Quote;
}

// A token condition with its tests resolved to admitted value codes.
struct CompiledExpr {
  TokenExpr::Op op = TokenExpr::Op::Any;
  // Index into Compiled's m_tests, set when op is Test and -1 otherwise.
  int test = -1;
  // Indices into Compiled's m_exprs of the operands of Not, And and Or.
  std::vector<int> args;
};

// A test as the automaton asks it: the values its text admits, found without regard to the sign,
// and the sign apart. With `equal` false, a word passes when its value is not among them.
struct CompiledTest {
  AdmittedValues values;
  bool equal = true;
};

// One state of the automaton: a word that must satisfy a condition, a choice of two ways on,
// or the end of a match.
struct State {
  enum class Kind : std::uint8_t { Token, Split, Match };
  // Match is the default, so that a value-initialised State is the end of a match; compile relies
  // on this for state 0.
  Kind kind = Kind::Match;
  int expr = -1;
  bool key = false;
  // The state after the word for Token, and the first way on for Split; `alt` is the second way on
  // and stays -1 for Token.
  int next = -1;
  int alt = -1;
};

// The starts a condition can have: the union of some postings, or every word.
struct Starts {
  // The defaults mean "every word", with the largest count, so that a real list of postings wins
  // any comparison by size. The opposite, `all` false with no values, means that no word can start
  // a match.
  bool all = true;
  std::vector<std::pair<std::int32_t, std::uint32_t>> values;  // code and value
  std::size_t count = std::numeric_limits<std::size_t>::max();
};

// Builds the automaton backwards: each state needs the number of the one after it, so construction
// starts from the match state and ends with the start state. Once compile has succeeded nothing
// here changes, which lets the runners of several chunks read one instance at once. The pattern
// must outlive it and stay in place, since conditions are found again by the address of their
// token.
class Compiled final {
 public:
  Compiled(const PatternEngine& engine, const CorpusTables& tables, const PatternLimits& limits)
      : m_engine(engine), m_tables(tables), m_limits(limits) {}

  bool compile(const pattern::Pattern& p, std::string& message) {
    m_states.push_back({});  // the match state, 0
    m_start = alternatives(p.alternatives, 0);
    if (m_failed) {
      message = m_message;
      return false;
    }
    return true;
  }

  const std::vector<State>& states() const { return m_states; }
  int start() const { return m_start; }

  // Evaluates the condition tree for one token by recursion; And and Or stop at the first operand
  // that settles the answer.
  bool holds(int expr, std::uint32_t token) const {
    const CompiledExpr& e = m_exprs[static_cast<std::size_t>(expr)];
    switch (e.op) {
      case TokenExpr::Op::Any:
        return true;
      case TokenExpr::Op::Test: {
        const CompiledTest& t = m_tests[static_cast<std::size_t>(e.test)];
        const std::uint32_t v = m_tables.valueAt(t.values.code, token);
        // A token with no value for this characteristic is never in the admitted set, so it fails
        // an = test and passes a != test.
        const bool in = v != kNone && v < t.values.admitted.size() && t.values.admitted[v] != 0;
        return in == t.equal;
      }
      case TokenExpr::Op::Not:
        return !holds(e.args[0], token);
      case TokenExpr::Op::And:
        return std::all_of(e.args.begin(), e.args.end(), [&](int a) { return holds(a, token); });
      case TokenExpr::Op::Or:
        return std::any_of(e.args.begin(), e.args.end(), [&](int a) { return holds(a, token); });
    }
    return false;
  }

  // The postings that hold every word a condition admits.
  Starts startsOf(int expr) const {
    const CompiledExpr& e = m_exprs[static_cast<std::size_t>(expr)];
    Starts out;
    switch (e.op) {
      case TokenExpr::Op::Test: {
        const CompiledTest& t = m_tests[static_cast<std::size_t>(e.test)];
        // The words a != test admits are spread over all the other values and over tokens with no
        // value at all, so no postings list holds them; every word has to be tried.
        if (!t.equal) return out;
        // Not null here: compile fails when admittedValues finds no such characteristic, and
        // startsOf is called after it has succeeded.
        const CharacteristicView* c = m_tables.characteristic(t.values.code);
        out.all = false;
        out.count = 0;
        for (std::uint32_t v = 0; v < t.values.admitted.size(); ++v) {
          if (t.values.admitted[v] == 0) continue;
          out.values.emplace_back(t.values.code, v);
          out.count += c->postingsOf(v).size();
        }
        return out;
      }
      case TokenExpr::Op::And:
        // A word must satisfy every operand, so the postings of any one of them hold all the words
        // wanted; the shortest list is taken. With operands of 500 and 20 postings, the 20 are
        // tried and holds checks the other operand on each.
        for (int a : e.args) {
          Starts s = startsOf(a);
          if (!s.all && (out.all || s.count < out.count)) out = std::move(s);
        }
        return out;
      // A word may satisfy any operand, so the lists are joined, and a single operand without
      // postings makes the whole condition one of every word. The same token can come in through
      // two operands, so `count` is an upper bound and matches() removes the repeats.
      case TokenExpr::Op::Or: {
        out.all = false;
        out.count = 0;
        for (int a : e.args) {
          Starts s = startsOf(a);
          if (s.all) return s;
          out.count += s.count;
          out.values.insert(out.values.end(), s.values.begin(), s.values.end());
        }
        return out;
      }
      case TokenExpr::Op::Any:
      case TokenExpr::Op::Not:
        return out;
    }
    return out;
  }

  // The conditions of the words a match can start with.
  std::vector<int> firstExprs() const {
    // Follows the splits from the start state until it meets states that read a word. Reaching the
    // match state adds nothing, since an empty match is not accepted.
    std::vector<int> out;
    std::vector<char> seen(m_states.size(), 0);
    std::vector<int> stack{m_start};
    while (!stack.empty()) {
      const int s = stack.back();
      stack.pop_back();
      // Splits can form a cycle, as in a repeated group whose content is itself repeated with *,
      // so each state is expanded once or the walk would not end.
      if (seen[static_cast<std::size_t>(s)] != 0) continue;
      seen[static_cast<std::size_t>(s)] = 1;
      const State& st = m_states[static_cast<std::size_t>(s)];
      if (st.kind == State::Kind::Token) out.push_back(st.expr);
      if (st.kind == State::Kind::Split) {
        stack.push_back(st.next);
        stack.push_back(st.alt);
      }
    }
    return out;
  }

  // For a pattern of one sequence, the conditions of its leading single words by their
  // distance from the start.
  static std::vector<std::pair<int, const TokenExpr*>> fixedPrefix(const pattern::Pattern& p) {
    std::vector<std::pair<int, const TokenExpr*>> out;
    // With several alternatives no word is common to all matches, so there is no fixed position to
    // anchor on.
    if (p.alternatives.size() != 1) return out;
    int at = 0;
    for (const pattern::Element& e : p.alternatives[0]) {
      // Behind a group or a repetition the distance from the start is no longer known. For words
      // a, b, c{1,3}, d the result is a at 0 and b at 1; d is left out although it is a single
      // word.
      if (e.group || e.min != 1 || e.max != 1) break;
      out.emplace_back(at++, &e.token);
    }
    return out;
  }

  // The compiled condition of a token of the pattern, by its place in the tree.
  int exprOf(const TokenExpr* e) const {
    // Compares addresses, not contents: two tokens written alike in a query are two conditions,
    // while the copies a repetition makes of one token share a single one.
    for (const auto& [source, id] : m_sources) {
      if (source == e) return id;
    }
    return -1;
  }

 private:
  // Keeps the first message, since later failures may merely follow from the first.
  bool fail(const std::string& message) {
    if (!m_failed) m_message = message;
    m_failed = true;
    return false;
  }

  int addState(State s) {
    // Nested repetitions multiply: a word under {10}, {10} and {10} needs 1000 token states, so
    // the limit is checked at every state added rather than judged from the query's length.
    if (m_states.size() >= m_limits.maxStates) {
      fail(
          message1251("запрос слишком велик после раскрытия повторений: сократите числа в "
                      "{m,n} или вложенные группы"));
      // State 0 stands in as a valid index so that the callers can unwind; compile then reports
      // the failure and the automaton is not run.
      return 0;
    }
    m_states.push_back(s);
    return static_cast<int>(m_states.size() - 1);
  }

  int expr(const TokenExpr& e) {
    CompiledExpr c;
    c.op = e.op;
    if (e.op == TokenExpr::Op::Test) {
      CompiledTest t;
      t.equal = e.test.equal;
      std::string message;
      if (!m_engine.admittedValues(e.test, t.values, message)) fail(message);
      c.test = static_cast<int>(m_tests.size());
      m_tests.push_back(std::move(t));
    }
    // Operands are stored before their parent. The recursion may reallocate m_exprs, which is why
    // `c` is built as a local and moved in last rather than filled in place.
    for (const TokenExpr& a : e.args) c.args.push_back(expr(a));
    m_exprs.push_back(std::move(c));
    return static_cast<int>(m_exprs.size() - 1);
  }

  int alternatives(const std::vector<pattern::Sequence>& alts, int next) {
    // Needs at least one alternative. Every alternative leads to the same `next`, and a chain of
    // splits chooses between them: a|b|c becomes split(a, split(b, c)), two splits for three ways.
    int start = sequence(alts.back(), next);
    for (std::size_t i = alts.size() - 1; i-- > 0 && !m_failed;) {
      const int first = sequence(alts[i], next);
      start = addState({State::Kind::Split, -1, false, first, start});
    }
    return start;
  }

  int sequence(const pattern::Sequence& seq, int next) {
    // Runs from the last element to the first, each one receiving the start of what follows it. An
    // empty sequence gives back `next` itself.
    for (std::size_t i = seq.size(); i-- > 0 && !m_failed;) next = element(seq[i], next);
    return next;
  }

  int once(const pattern::Element& e, int next) {
    if (e.group) return alternatives(e.alternatives, next);
    // A repeated element comes here once per copy. Each copy needs its own state, but the
    // condition is resolved against the lexicon the first time and reused after.
    int id = exprOf(&e.token);
    if (id < 0) {
      id = expr(e.token);
      m_sources.emplace_back(&e.token, id);
    }
    return addState({State::Kind::Token, id, e.key, next, -1});
  }

  int element(const pattern::Element& e, int next) {
    int cur = next;
    if (e.max == pattern::kUnbounded) {
      // The loop and its body point at each other, so the split is added first with `next` open
      // and completed when the body exists. After each pass through the body, the split either
      // enters it again or leaves to `next`.
      const int loop = addState({State::Kind::Split, -1, false, -1, next});
      const int body = once(e, loop);
      if (m_failed) return 0;
      m_states[static_cast<std::size_t>(loop)].next = body;
      cur = loop;
    } else {
      // Each optional copy is a split that enters the element or leaves straight to `next`. For
      // {1,3} this makes two nested ones, x(x)? after the required copy added below, so that the
      // third word is reachable only through the second.
      for (int i = e.min; i < e.max && !m_failed; ++i) {
        const int body = once(e, cur);
        cur = addState({State::Kind::Split, -1, false, body, next});
      }
    }
    // The required copies go in front of the loop or the optional ones. {2,} is thus two plain
    // copies followed by the loop, and {0,0} adds no state at all.
    for (int i = 0; i < e.min && !m_failed; ++i) cur = once(e, cur);
    return cur;
  }

  const PatternEngine& m_engine;
  const CorpusTables& m_tables;
  const PatternLimits& m_limits;
  std::vector<State> m_states;
  std::vector<CompiledExpr> m_exprs;
  std::vector<CompiledTest> m_tests;
  // Token of the pattern, by address, and the index of its condition in m_exprs.
  std::vector<std::pair<const TokenExpr*, int>> m_sources;
  int m_start = 0;
  bool m_failed = false;
  std::string m_message;
};

// Runs the automaton from start words, one thread per state, keeping for each state the
// smallest key any way to it has marked.
class Runner final {
 public:
  // The arrays hold one entry per state and are reused from run to run. They belong to the run in
  // progress, so each chunk makes its own Runner while sharing the compiled automaton.
  Runner(const Compiled& c, const CorpusTables& tables)
      : m_c(c)
      , m_tables(tables)
      , m_seen(c.states().size(), 0)
      , m_keyOf(c.states().size(), kNone)
      , m_slot(c.states().size(), 0) {}

  // Counts over all runs of this runner, not the last one alone; the budget is spent the same way.
  std::size_t steps() const { return m_steps; }
  // True once the runs have taken more than `budget` token tests; every run after fails.
  bool over() const { return m_steps > m_budget; }
  void setBudget(std::size_t budget) { m_budget = budget; }

  // The shortest match from `start` inside [start, unitEnd).
  bool match(std::uint32_t start, std::uint32_t unitEnd, PatternMatch& out) {
    m_now.clear();
    m_matched = false;
    m_matchKey = kNone;
    // A new generation makes every entry of m_seen stale at once, which spares clearing the array
    // for each word. The counter is raised before its first use, so the zeros of the constructor
    // mean "not seen".
    ++m_generation;
    add(m_now, m_c.start(), kNone);
    m_matched = false;  // a match must hold a word
    std::uint32_t t = start;
    while (!m_now.empty() && t < unitEnd) {
      // False here looks the same as "no match" to the caller; over() tells the two apart.
      if (over()) return false;
      m_next.clear();
      m_matched = false;
      m_matchKey = kNone;
      ++m_generation;
      for (const auto& [state, key] : m_now) {
        const State& s = m_c.states()[static_cast<std::size_t>(state)];
        ++m_steps;
        if (!m_c.holds(s.expr, t)) continue;
        // Of several marked words on one way the earliest stays the key. This needs kNone, the
        // value for "none marked yet", to be greater than any token number.
        add(m_next, s.next, s.key ? std::min(key, t) : key);
      }
      // Tokens that are not words are stepped over, so two neighbouring words of a pattern may
      // have a comma between them in the text. The end of a match is t + 1, which leaves out
      // punctuation behind its last word.
      std::uint32_t after = t + 1;
      while (after < unitEnd && !m_tables.isWord(after)) ++after;
      // The run ends at the first word that completes any way through the pattern. So a, []*, b
      // ends at the nearest b, and an optional last element is never added to a match that is
      // complete without it.
      if (m_matched) {
        // With no word marked as key, the first word of the match is the key.
        out = {start, t + 1, m_matchKey == kNone ? start : m_matchKey};
        return true;
      }
      std::swap(m_now, m_next);
      t = after;
    }
    return false;
  }

 private:
  void add(std::vector<std::pair<int, std::uint32_t>>& list, int state, std::uint32_t key) {
    const auto s = static_cast<std::size_t>(state);
    // A state reached again for the same word is followed only if the new way brings a smaller
    // key. This also ends the recursion on cycles of splits, where the second visit carries the
    // same key.
    if (m_seen[s] == m_generation && m_keyOf[s] <= key) return;
    const bool again = m_seen[s] == m_generation;
    m_seen[s] = m_generation;
    m_keyOf[s] = key;
    const State& st = m_c.states()[s];
    switch (st.kind) {
      case State::Kind::Match:
        m_matched = true;
        m_matchKey = std::min(m_matchKey, key);
        return;
      case State::Kind::Split:
        add(list, st.next, key);
        add(list, st.alt, key);
        return;
      case State::Kind::Token:
        // The state already stands in the list for this word, so its key is lowered in place; a
        // second entry would test the same condition twice.
        if (again) {
          list[m_slot[s]].second = key;
        } else {
          m_slot[s] = list.size();
          list.emplace_back(state, key);
        }
        return;
    }
  }

  const Compiled& m_c;
  const CorpusTables& m_tables;
  std::vector<std::uint64_t> m_seen;
  std::vector<std::uint32_t> m_keyOf;
  std::vector<std::size_t> m_slot;
  std::uint64_t m_generation = 0;
  // Word-reading states alive before the current word and after it, with their keys. Splits and
  // the match state are resolved in add and do not enter the lists.
  std::vector<std::pair<int, std::uint32_t>> m_now, m_next;
  bool m_matched = false;
  std::uint32_t m_matchKey = kNone;
  std::size_t m_steps = 0;
  std::size_t m_budget = std::numeric_limits<std::size_t>::max();
};

// The word `back` words before `token` inside the unit starting at `unitBegin`; kNone when
// the unit has fewer.
std::uint32_t wordsBefore(const CorpusTables& tables, std::uint32_t token, int back,
                          std::uint32_t unitBegin) {
  // Counts words and passes over other tokens. With words at 10, 12 and 13 and a comma at 11, two
  // words before 13 is 10. `back` of 0 gives the token itself.
  std::uint32_t t = token;
  for (int n = 0; n < back;) {
    if (t <= unitBegin) return kNone;
    --t;
    if (tables.isWord(t)) ++n;
  }
  return t;
}

}  // namespace

PatternEngine::PatternEngine(const CorpusTables& tables) : m_tables(tables) {}

void PatternEngine::buildNames() const {
  // Requests and chunks on several threads can ask for names at once: the first one builds them,
  // the others wait, and the table is only read afterwards.
  std::call_once(m_namesOnce, [this] {
    const CorpusIndex& x = m_tables.index();
    const std::size_t categories = x.categoryCount;
    // Slot 0 holds the names of parts of speech and slot 1 + k those of grammatical category k;
    // namesOf uses the same shift.
    m_names.assign(1 + categories, {});
    // Every value first gets its own text as a name, so it can be asked for even if no tag names
    // it. An absent characteristic leaves its slot empty, and addName then skips it by the range
    // check.
    const auto seed = [&](std::size_t slot, std::int32_t code) {
      const CharacteristicView* c = m_tables.characteristic(code);
      if (c == nullptr) return;
      m_names[slot].resize(c->values.size());
      for (std::size_t v = 0; v < c->values.size(); ++v)
        m_names[slot][v].emplace_back(c->values[v]);
    };
    seed(0, static_cast<std::int32_t>(kCharPos));
    for (std::size_t k = 0; k < categories; ++k)
      seed(1 + k, static_cast<std::int32_t>(kFirstCategory + k));
    const auto addName = [&](std::size_t slot, std::uint32_t value, std::string_view name) {
      if (value == kNone || value >= m_names[slot].size()) return;
      auto& names = m_names[slot][value];
      // Many tags lead to the same value, so a name it already has is not added again.
      if (std::find(names.begin(), names.end(), name) != names.end()) return;
      names.emplace_back(name);
      if (std::string ru = pattern::russianName(name); !ru.empty()) names.push_back(std::move(ru));
    };
    // Each tag names its part of speech first, then its grammemes, separated by commas and
    // blanks; the index gives the value each of them took.
    for (std::size_t tag = 0; tag < x.tags.size(); ++tag) {
      const std::string_view text = x.tags[tag];
      std::size_t b = 0;
      bool first = true;
      while (b < text.size()) {
        // Two separators in a row give an empty piece, which is skipped. In "NOUN, anim" the
        // pieces are [0, 4), the empty one at 5, and [6, 10); `first` stays set until a piece with
        // text has been read.
        std::size_t e = text.find_first_of(", ", b);
        if (e == std::string_view::npos) e = text.size();
        const std::string_view g = text.substr(b, e - b);
        if (!g.empty()) {
          if (first && pattern::isPartOfSpeech(g)) addName(0, x.tagPos[tag], g);
          const int k = pattern::categoryOfGrammeme(g);
          if (k >= 0 && static_cast<std::size_t>(k) < categories)
            addName(1 + static_cast<std::size_t>(k),
                    x.tagValues[tag * categories + static_cast<std::size_t>(k)], g);
          first = false;
        }
        b = e + 1;
      }
    }
  });
}

const std::vector<std::string>& PatternEngine::namesOf(int category, std::uint32_t value) const {
  buildNames();
  static const std::vector<std::string> kEmpty;
  // -1 stands for the part of speech and maps to slot 0. Anything lower would wrap to a huge index
  // in the cast below, so it is turned away first.
  if (category < -1) return kEmpty;
  const std::size_t slot = static_cast<std::size_t>(category) + 1;
  if (slot >= m_names.size() || value >= m_names[slot].size()) return kEmpty;
  return m_names[slot][value];
}

bool PatternEngine::admittedValues(const pattern::Test& test, AdmittedValues& out,
                                   std::string& message) const {
  const CorpusIndex& x = m_tables.index();
  bool fold = test.foldCase;
  std::int32_t code = 0;
  switch (test.field) {
    case Field::Word: {
      const std::int32_t cased = m_tables.quoteCode() + 2;
      // Telling letter case apart needs both the forms as written and a characteristic that lists
      // them by value.
      if (!fold && !x.surfaceCased.empty() && m_tables.characteristic(cased) != nullptr) {
        code = cased;
      } else {
        // The forms are kept in lower case: without the forms as written, letter case is
        // ignored.
        code = static_cast<std::int32_t>(kCharForm);
        fold = true;
      }
      break;
    }
    case Field::Lemma:
      code = static_cast<std::int32_t>(kCharLemma);
      break;
    case Field::Pos:
      code = static_cast<std::int32_t>(kCharPos);
      break;
    case Field::Category:
      if (test.category < 0 || static_cast<std::uint32_t>(test.category) >= x.categoryCount) {
        message = message1251("в этом корпусе нет такой грамматической категории, позиция " +
                              std::to_string(test.position));
        return false;
      }
      code = static_cast<std::int32_t>(kFirstCategory) + test.category;
      break;
  }
  const CharacteristicView* c = m_tables.characteristic(code);
  if (c == nullptr) {
    message =
        message1251("в этом корпусе нет такого признака, позиция " + std::to_string(test.position));
    return false;
  }
  out.code = code;
  // One element per value of the characteristic. The chunks below write to different elements
  // without a lock, which requires that elements be separate objects and not packed bits.
  out.admitted.assign(c->values.size(), 0);
  out.count = 0;
  const bool grammar = test.field == Field::Pos || test.field == Field::Category;
  const int category = test.field == Field::Category ? test.category : -1;
  const std::string wanted = fold ? lowerAboveAscii(test.value) : test.value;

  // Plain text is compared directly, without a regular expression. Names of grammatical values are
  // compared exactly on this path, so a grammar test that ignores case goes through RE2 even when
  // its text is plain.
  if (isLiteral(test.value) && !(fold && grammar)) {
    for (std::uint32_t v = 0; v < c->values.size(); ++v) {
      bool hit = false;
      if (grammar) {
        const auto& names = namesOf(category, v);
        hit = std::find(names.begin(), names.end(), wanted) != names.end();
      } else {
        hit = fold ? lowerCase1251(c->values[v]) == lowerCase1251(wanted) : c->values[v] == wanted;
      }
      if (hit) {
        out.admitted[v] = 1;
        ++out.count;
      }
    }
    // Admitting no value is a success with `count` 0: the query is valid and finds nothing.
    return true;
  }
  RE2::Options options;
  // Latin-1 makes RE2 take each byte as one character, which fits cp1251 text; read as UTF-8, its
  // letters would be malformed sequences.
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  options.set_case_sensitive(!fold);
  const RE2 re(wanted, options);
  if (!re.ok()) {
    message = message1251("неверное регулярное выражение «" + cp1251ToUtf8(test.value) +
                          "»: " + re.error() + ", позиция " + std::to_string(test.position));
    return false;
  }
  // Done before the split into chunks, so that they do not all stop at the first namesOf call
  // while one of them builds the table.
  if (grammar) buildNames();
  const std::size_t n = c->values.size();
  if (n == 0) return true;
  // Fewer than 65536 values stay on this thread; 100000 give 3 chunks, and 8 is the most.
  const std::size_t chunks = std::clamp<std::size_t>(n / 32768, 1, 8);
  std::vector<std::size_t> counted(chunks, 0);
  // The same rounding as in ChunkPool::run, so that b / per below is the number of the chunk. The
  // two must change together.
  const std::size_t per = (n + chunks - 1) / chunks;
  inChunks(n, chunks, [&](std::size_t b, std::size_t e) {
    std::size_t count = 0;
    for (std::size_t v = b; v < e; ++v) {
      bool hit = false;
      if (grammar) {
        for (const std::string& name : namesOf(category, static_cast<std::uint32_t>(v))) {
          // One fitting name is enough, and it must fit as a whole: a pattern for part of a name
          // needs .* around it.
          if ((hit = RE2::FullMatch(name, re))) break;
        }
      } else {
        const std::string_view value = c->values[v];
        hit = RE2::FullMatch(re2::StringPiece(value.data(), value.size()), re);
      }
      if (hit) {
        out.admitted[v] = 1;
        ++count;
      }
    }
    counted[b / per] = count;
  });
  for (std::size_t k : counted) out.count += k;
  return true;
}

bool PatternEngine::matches(std::string_view query, ContextUnit unit,
                            std::vector<PatternMatch>& out, std::string& message,
                            const PatternLimits& limits) const {
  out.clear();
  pattern::Pattern p;
  pattern::ReadError error;
  if (!pattern::read(query, p, error)) {
    message = error.message;
    return false;
  }
  // A `within` written in the query overrides the unit the caller passed.
  if (p.within) unit = contextUnitOf(*p.within);
  Compiled c(*this, m_tables, limits);
  if (!c.compile(p, message)) return false;

  // The starts: from the postings of the most selective leading word, or every word.
  Starts starts;
  starts.all = false;
  starts.count = 0;
  // Any first word of any alternative can begin a match, so their postings are joined. If one of
  // them has no postings, every word must be tried.
  for (int e : c.firstExprs()) {
    Starts s = c.startsOf(e);
    if (s.all) {
      starts = std::move(s);
      break;
    }
    starts.count += s.count;
    starts.values.insert(starts.values.end(), s.values.begin(), s.values.end());
  }
  int offset = 0;
  const auto prefix = Compiled::fixedPrefix(p);
  // A pattern of one word matches the words its condition admits, each alone: no automaton
  // and no unit is needed, and when the starts are its own test's postings, no test either.
  const bool single = prefix.size() == 1 && p.alternatives[0].size() == 1;
  const int singleExpr = single ? c.exprOf(prefix[0].second) : -1;
  const bool exact =
      single && prefix[0].second->op == TokenExpr::Op::Test && prefix[0].second->test.equal;
  // The rarest word at a fixed distance replaces the first as anchor. If the first condition has
  // 100000 postings and the second 30, the 30 are taken with offset 1 and the start is found one
  // word back. On equal counts the earlier choice stays.
  for (const auto& [at, token] : prefix) {
    Starts s = c.startsOf(c.exprOf(token));
    if (!s.all && (starts.all || s.count < starts.count)) {
      starts = std::move(s);
      offset = at;
    }
  }
  const CorpusIndex& x = m_tables.index();
  const std::size_t tokens = x.tokenFlags.size();
  // The starts of one value are its postings as they stand; those of several are merged.
  std::vector<std::uint32_t> merged;
  std::span<const std::uint32_t> candidates;
  if (!starts.all && starts.values.size() == 1) {
    candidates =
        m_tables.characteristic(starts.values[0].first)->postingsOf(starts.values[0].second);
  } else if (!starts.all) {
    merged.reserve(starts.count);
    for (const auto& [code, value] : starts.values) {
      const auto postings = m_tables.characteristic(code)->postingsOf(value);
      merged.insert(merged.end(), postings.begin(), postings.end());
    }
    // Sorting brings the anchors into text order, which the reuse of the unit below profits from;
    // removing repeats keeps one start from giving its match twice.
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    candidates = merged;
  }

  const std::size_t n = starts.all ? tokens : candidates.size();
  // No value admitted means no candidates, hence a valid query with an empty result.
  if (n == 0) return true;
  const std::size_t chunks = chunksFor(n);
  const std::size_t per = (n + chunks - 1) / chunks;
  // Each chunk fills its own list, so no lock is needed, and joining the lists by chunk number
  // keeps the matches in the order of their anchors.
  std::vector<std::vector<PatternMatch>> found(chunks);
  std::atomic<std::size_t> steps{0};
  std::atomic<std::size_t> matched{0};
  std::atomic<bool> over{false};
  constexpr std::size_t kReport = 1u << 14;
  inChunks(n, chunks, [&](std::size_t b, std::size_t e) {
    Runner run(c, m_tables);
    // Each chunk gets an equal share of the budget, so that one very costly run stops by itself
    // between the reports to the shared counter: 1000000 steps over 8 chunks allow 125001 each.
    run.setBudget(limits.maxSteps / chunks + 1);
    std::vector<PatternMatch>& mine = found[b / per];
    std::pair<std::uint32_t, std::uint32_t> around{0, 0};
    std::size_t reported = 0;
    for (std::size_t i = b; i < e; ++i) {
      // The shared counters are consulted once in 16384 candidates, which keeps the threads from
      // contending for them, yet lets every chunk stop soon after the limits are passed together.
      if ((i & (kReport - 1)) == 0) {
        // Adds what is new since the last report; run.steps() is a running total and would
        // otherwise be counted again.
        steps += run.steps() - reported;
        reported = run.steps();
        if (matched.load() > limits.maxMatches) return;
        if (steps.load() > limits.maxSteps) {
          over = true;
          return;
        }
      }
      std::uint32_t anchor = starts.all ? static_cast<std::uint32_t>(i) : candidates[i];
      if (single) {
        if (!exact && (!m_tables.isWord(anchor) || !c.holds(singleExpr, anchor))) continue;
        mine.push_back({anchor, anchor + 1, anchor});
        continue;
      }
      if (!m_tables.isWord(anchor)) continue;
      // Anchors ascend, so neighbours often lie in the same unit and the lookup is saved. The
      // initial range [0, 0) is empty, which forces a lookup for the first anchor.
      if (anchor < around.first || anchor >= around.second)
        around = m_tables.unitAround(unit, anchor);
      const std::uint32_t start =
          offset == 0 ? anchor : wordsBefore(m_tables, anchor, offset, around.first);
      // The unit has too few words before the anchor for the pattern to begin inside it.
      if (start == kNone) continue;
      PatternMatch m;
      if (run.over()) {
        over = true;
        return;
      }
      // The whole pattern is tested from its start, the anchor's condition included; the postings
      // merely chose where to try.
      if (run.match(start, around.second, m)) {
        mine.push_back(m);
        if ((mine.size() & 1023) == 0) matched += 1024;
      }
    }
    steps += run.steps() - reported;
  });
  std::size_t total = 0;
  for (const auto& mine : found) total += mine.size();
  // Checked before the step limit, so a query that passes both is told about its number of
  // matches.
  if (total > limits.maxMatches || matched.load() > limits.maxMatches) {
    message = message1251("запрос находит больше " + std::to_string(limits.maxMatches) +
                          " совпадений: уточните его");
    return false;
  }
  if (over || steps.load() > limits.maxSteps) {
    message = message1251(
        "запрос слишком общий: его вычисление превысило предел; начните его с более редкого "
        "слова или леммы, сузьте промежутки []* или ограничьте within");
    return false;
  }
  out.reserve(total);
  for (const auto& mine : found) out.insert(out.end(), mine.begin(), mine.end());
  return true;
}

std::pair<std::uint32_t, std::uint32_t> PatternExtents::of(std::uint32_t key) const {
  // Requires `keys` ascending without repeats, as PatternEngine::keys leaves them. A key not held
  // has the extent of its single token, which is why extents can stay empty when every match is
  // one word.
  const auto at = std::lower_bound(keys.begin(), keys.end(), key);
  if (at == keys.end() || *at != key) return {key, key + 1};
  const auto i = static_cast<std::size_t>(at - keys.begin());
  return {starts[i], ends[i]};
}

bool PatternEngine::keys(std::string_view query, ContextUnit unit, std::vector<std::uint32_t>& out,
                         std::string& message, PatternExtents* extents) const {
  out.clear();
  pattern::Pattern p;
  pattern::ReadError error;
  if (!pattern::read(query, p, error)) {
    message = error.message;
    return false;
  }
  // A query for exactly one value is answered by its postings, without the automaton or its
  // limits. `extents` stays as it came, since each match is its own key.
  if (const auto one = oneValue(query)) {
    const auto postings = m_tables.characteristic(one->first)->postingsOf(one->second);
    out.assign(postings.begin(), postings.end());
    return true;
  }
  const auto& seq = p.alternatives[0];
  if (p.alternatives.size() == 1 && seq.size() == 1 && !seq[0].group && seq[0].min == 1 &&
      seq[0].max == 1 && seq[0].token.op == TokenExpr::Op::Test && seq[0].token.test.equal) {
    AdmittedValues admitted;
    if (!admittedValues(seq[0].token.test, admitted, message)) return false;
    // A single test that admits nothing ends here with an empty list.
    if (admitted.count == 0) return true;
  }
  std::vector<PatternMatch> found;
  if (!matches(query, unit, found, message)) return false;
  out.reserve(found.size());
  bool ordered = true;
  bool wide = false;
  for (const PatternMatch& m : found) {
    // Strictly ascending, so a repeated key clears the flag as well: starts 3 and 4 with the
    // shared key 7 fail at 7 < 7, and the list is then sorted and freed of repeats below.
    ordered = ordered && (out.empty() || out.back() < m.key);
    wide = wide || m.start != m.key || m.end != m.key + 1;
    out.push_back(m.key);
  }
  if (extents != nullptr && wide) {
    // Matches of several starts can share a key: the key's line shows them all.
    if (!ordered) {
      std::sort(found.begin(), found.end(),
                [](const PatternMatch& a, const PatternMatch& b) { return a.key < b.key; });
    }
    // Entries are appended, so the caller must pass extents that are empty.
    extents->keys.reserve(out.size());
    extents->starts.reserve(out.size());
    extents->ends.reserve(out.size());
    for (const PatternMatch& m : found) {
      if (!extents->keys.empty() && extents->keys.back() == m.key) {
        // Extents with the same key are widened to cover all of them: [3, 8) and [5, 9) around key
        // 7 become [3, 9). The order of equal keys after the sort therefore does not matter.
        extents->starts.back() = std::min(extents->starts.back(), m.start);
        extents->ends.back() = std::max(extents->ends.back(), m.end);
        continue;
      }
      extents->keys.push_back(m.key);
      extents->starts.push_back(m.start);
      extents->ends.push_back(m.end);
    }
  }
  if (!ordered) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return true;
}

std::optional<std::pair<std::int32_t, std::uint32_t>> PatternEngine::oneValue(
    std::string_view query) const {
  constexpr std::size_t kKept = 8;
  {
    // The lock covers the list alone, not the resolving below. Two threads may resolve the same
    // query and both store it; the answers are equal and the lookup takes the first.
    std::lock_guard lock(m_mutex);
    for (const auto& [q, one] : m_oneValues) {
      if (q == query) return one;
    }
  }
  std::optional<std::pair<std::int32_t, std::uint32_t>> one;
  pattern::Pattern p;
  pattern::ReadError error;
  if (pattern::read(query, p, error) && p.alternatives.size() == 1) {
    const auto& seq = p.alternatives[0];
    AdmittedValues admitted;
    std::string message;
    // One plain word with an = test that admits exactly one value; any other query, and one that
    // cannot be read, gives an empty answer. The message is dropped because keys() meets the same
    // error itself and reports it.
    if (seq.size() == 1 && !seq[0].group && seq[0].min == 1 && seq[0].max == 1 &&
        seq[0].token.op == TokenExpr::Op::Test && seq[0].token.test.equal &&
        admittedValues(seq[0].token.test, admitted, message) && admitted.count == 1) {
      const auto at = std::find(admitted.admitted.begin(), admitted.admitted.end(), 1);
      one.emplace(admitted.code, static_cast<std::uint32_t>(at - admitted.admitted.begin()));
    }
  }
  std::lock_guard lock(m_mutex);
  // Empty answers are kept too, so a query that is not of this kind is not resolved each time. The
  // newest goes in front and the oldest entry falls out; a hit does not move an entry.
  m_oneValues.emplace(m_oneValues.begin(), std::string(query), one);
  if (m_oneValues.size() > kKept) m_oneValues.resize(kKept);
  return one;
}

PatternEngine::Kept PatternEngine::cached(std::string_view query, ContextUnit unit,
                                          std::string& message) const {
  constexpr std::size_t kKept = 8;
  {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_kept.size(); ++i) {
      if (m_kept[i].query != query || m_kept[i].unit != unit) continue;
      Kept hit = m_kept[i];
      // A hit moves to the front, so the entry dropped when the list is full is the one unused for
      // longest.
      m_kept.erase(m_kept.begin() + static_cast<std::ptrdiff_t>(i));
      m_kept.insert(m_kept.begin(), hit);
      return hit;
    }
  }
  auto keys = std::make_shared<std::vector<std::uint32_t>>();
  auto extents = std::make_shared<PatternExtents>();
  // Runs with m_mutex released, which it must: keys() calls oneValue, and that takes the same
  // mutex. A failed query is not stored and gives null pointers, with the reason in `message`.
  if (!this->keys(query, unit, *keys, message, extents.get())) return {};
  Kept made{std::string(query), unit, std::move(keys), std::move(extents)};
  std::lock_guard lock(m_mutex);
  m_kept.insert(m_kept.begin(), made);
  if (m_kept.size() > kKept) m_kept.resize(kKept);
  return made;
}

std::shared_ptr<const std::vector<std::uint32_t>> PatternEngine::cachedKeys(
    std::string_view query, ContextUnit unit, std::string& message) const {
  // Null when the query fails. The shared pointer keeps the list alive for its holder after the
  // entry has been dropped from the cache.
  return cached(query, unit, message).keys;
}

std::shared_ptr<const PatternExtents> PatternEngine::cachedExtents(std::string_view query,
                                                                   ContextUnit unit,
                                                                   std::string& message) const {
  // Null when the query fails, but present and empty when every match is a single word;
  // PatternExtents::of then gives that word alone.
  return cached(query, unit, message).extents;
}

}  // namespace zirna::halvik
