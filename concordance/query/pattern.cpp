// Reading pattern queries: a recursive descent over Windows-1251 text that says, in Russian,
// what it expected and where.
#include "concordance/query/pattern.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/cp1251.h"
#include "platform/numbers.h"

namespace zirna::pattern {
namespace {

// One grammeme with its ASCII tag and its Russian texts. The category numbers 0 to 10 are the ones
// kAttributes uses, and they index kNames in valueQuery, so all three must be changed together.
struct GrammemeName {
  int category;  // -1 for a part of speech
  std::string_view name;
  std::string_view alias;        // UTF-8
  std::string_view description;  // UTF-8
};

// OpenCorpora's parts of speech and the grammemes of the categories, with the Russian short
// names and descriptions of its dictionary.
constexpr auto kGrammemes = std::to_array<GrammemeName>({
    {-1, "NOUN", "СУЩ", "имя существительное"},
    {-1, "ADJF", "ПРИЛ", "имя прилагательное (полное)"},
    {-1, "ADJS", "КР_ПРИЛ", "имя прилагательное (краткое)"},
    {-1, "COMP", "КОМП", "компаратив"},
    {-1, "VERB", "ГЛ", "глагол (личная форма)"},
    {-1, "INFN", "ИНФ", "глагол (инфинитив)"},
    {-1, "PRTF", "ПРИЧ", "причастие (полное)"},
    {-1, "PRTS", "КР_ПРИЧ", "причастие (краткое)"},
    {-1, "GRND", "ДЕЕПР", "деепричастие"},
    {-1, "NUMR", "ЧИСЛ", "числительное"},
    {-1, "ADVB", "Н", "наречие"},
    {-1, "NPRO", "МС", "местоимение-существительное"},
    {-1, "PRED", "ПРЕДК", "предикатив"},
    {-1, "PREP", "ПР", "предлог"},
    {-1, "CONJ", "СОЮЗ", "союз"},
    {-1, "PRCL", "ЧАСТ", "частица"},
    {-1, "INTJ", "МЕЖД", "междометие"},
    {0, "nomn", "им", "именительный падеж"},
    {0, "gent", "рд", "родительный падеж"},
    {0, "datv", "дт", "дательный падеж"},
    {0, "accs", "вн", "винительный падеж"},
    {0, "ablt", "тв", "творительный падеж"},
    {0, "loct", "пр", "предложный падеж"},
    {0, "voct", "зв", "звательный падеж"},
    {0, "gen1", "рд1", "первый родительный падеж"},
    {0, "gen2", "рд2", "второй родительный (частичный) падеж"},
    {0, "acc2", "вн2", "второй винительный падеж"},
    {0, "loc1", "пр1", "первый предложный падеж"},
    {0, "loc2", "пр2", "второй предложный (местный) падеж"},
    {1, "sing", "ед", "единственное число"},
    {1, "plur", "мн", "множественное число"},
    {2, "masc", "мр", "мужской род"},
    {2, "femn", "жр", "женский род"},
    {2, "neut", "ср", "средний род"},
    {3, "anim", "од", "одушевлённое"},
    {3, "inan", "неод", "неодушевлённое"},
    {4, "perf", "сов", "совершенный вид"},
    {4, "impf", "несов", "несовершенный вид"},
    {5, "tran", "перех", "переходный"},
    {5, "intr", "неперех", "непереходный"},
    {6, "1per", "1л", "1 лицо"},
    {6, "2per", "2л", "2 лицо"},
    {6, "3per", "3л", "3 лицо"},
    {7, "pres", "наст", "настоящее время"},
    {7, "past", "прош", "прошедшее время"},
    {7, "futr", "буд", "будущее время"},
    {8, "indc", "изъяв", "изъявительное наклонение"},
    {8, "impr", "повел", "повелительное наклонение"},
    {9, "actv", "действ", "действительный залог"},
    {9, "pssv", "страд", "страдательный залог"},
    {10, "incl", "вкл", "говорящий включён (идем, идемте)"},
    {10, "excl", "выкл", "говорящий не включён в действие (иди, идите)"},
});

// One accepted spelling of an attribute; several spellings may lead to the same field and
// category. The category matters for Field::Category and is -1 otherwise. Lookups lower-case the
// whole name first, so an entry written with a capital would never be found. Names containing a
// blank serve isReadingCharacteristic and valueQuery, since takeName stops at a blank.
struct AttributeName {
  std::string_view name;  // UTF-8, lower case
  Field field;
  int category;
};

// The names a test may give its attribute: English, OpenCorpora's category names, Russian.
constexpr auto kAttributes = std::to_array<AttributeName>({
    {"word", Field::Word, -1},
    {"слово", Field::Word, -1},
    {"словоформа", Field::Word, -1},
    {"lemma", Field::Lemma, -1},
    {"лемма", Field::Lemma, -1},
    {"pos", Field::Pos, -1},
    {"post", Field::Pos, -1},
    {"чр", Field::Pos, -1},
    {"часть_речи", Field::Pos, -1},
    {"case", Field::Category, 0},
    {"падеж", Field::Category, 0},
    {"number", Field::Category, 1},
    {"nmbr", Field::Category, 1},
    {"число", Field::Category, 1},
    {"gender", Field::Category, 2},
    {"gndr", Field::Category, 2},
    {"род", Field::Category, 2},
    {"animacy", Field::Category, 3},
    {"anim", Field::Category, 3},
    {"одушевлённость", Field::Category, 3},
    {"одушевленность", Field::Category, 3},
    {"aspect", Field::Category, 4},
    {"aspc", Field::Category, 4},
    {"вид", Field::Category, 4},
    {"transitivity", Field::Category, 5},
    {"trns", Field::Category, 5},
    {"переходность", Field::Category, 5},
    {"person", Field::Category, 6},
    {"pers", Field::Category, 6},
    {"лицо", Field::Category, 6},
    {"tense", Field::Category, 7},
    {"tens", Field::Category, 7},
    {"время", Field::Category, 7},
    {"mood", Field::Category, 8},
    {"наклонение", Field::Category, 8},
    {"voice", Field::Category, 9},
    {"voic", Field::Category, 9},
    {"залог", Field::Category, 9},
    {"involvement", Field::Category, 10},
    {"invl", Field::Category, 10},
    {"совместность", Field::Category, 10},
    // The characteristics' own names, as the value lists show them.
    {"часть речи", Field::Pos, -1},
    {"словоформа (с учётом регистра)", Field::Word, -1},
    {"form", Field::Word, -1},
    {"tag", Field::Pos, -1},
    {"time", Field::Category, 7},
    {"tns", Field::Category, 7},
});

// One spelling of a unit after "within"; query() compares it with the lower-cased name, converted
// to UTF-8.
struct UnitName {
  std::string_view name;  // UTF-8, lower case
  Unit unit;
};

constexpr auto kUnits = std::to_array<UnitName>({
    {"quote", Unit::Quote},
    {"quotation", Unit::Quote},
    {"цитата", Unit::Quote},
    {"line", Unit::Line},
    {"verse", Unit::Line},
    {"строка", Unit::Line},
    {"text", Unit::Text},
    {"текст", Unit::Text},
    {"s", Unit::Quote},
    {"l", Unit::Line},
});

// Latin letters, digits, the underscore and the Russian letters of Windows-1251: 0xC0 and up are А
// to я, 0xA8 is Ё and 0xB8 is ё. The argument must be an unsigned char, because a signed char
// would make the Cyrillic bytes negative and fail these comparisons.
bool isNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A piece of the query for a message, in quotes, cut when it is long.
std::string shown(std::string_view piece) {
  constexpr std::size_t kShown = 20;
  std::string out = "«";
  // The cut is made on the Windows-1251 bytes, one per character, before the conversion; cutting
  // the UTF-8 text could split a Cyrillic letter.
  out += cp1251ToUtf8(piece.substr(0, kShown));
  if (piece.size() > kShown) out += "…";
  out += "»";
  return out;
}

// The parser over one shared cursor, m_at. Control goes from query() through alternation, sequence
// and element to a bracket, a quoted word or a group, and inside brackets through orExpr, andExpr
// and unary to test. Each rule returns false once fail() has filled the error, and its callers
// return at once, so the first error found is the one reported. Each rule stops at the first
// character it cannot use and leaves it to its caller to judge.
class Reader final {
 public:
  // Keeps a view and a reference, so the text and the error object must outlive the reader.
  Reader(std::string_view text, ReadError& error) : m_text(text), m_error(error) {}

  // Reads a whole query: alternatives, an optional "within" unit, an optional single semicolon,
  // then the end of the text. On failure the pattern may be partly filled.
  bool query(Pattern& out) {
    if (m_text.size() > kMaxQueryLength) {
      return fail(kMaxQueryLength,
                  "запрос длиннее " + std::to_string(kMaxQueryLength) + " знаков, сократите его");
    }
    skipBlanks();
    if (atEnd()) return fail(m_at, "запрос пуст: ожидался токен в квадратных скобках [ ]");
    if (!alternation(out.alternatives, 0)) return false;
    skipBlanks();
    if (word("within")) {
      skipBlanks();
      const std::size_t at = m_at;
      const std::string name = takeName();
      if (name.empty()) return fail(at, "ожидалось название единицы после within");
      const std::string lower = cp1251ToUtf8(lowerCase1251(name));
      for (const UnitName& u : kUnits) {
        if (u.name == lower) out.within = u.unit;
      }
      // No entry of kUnits matched. This relies on out.within being unset on entry, which read()
      // ensures by resetting the pattern.
      if (!out.within) {
        return fail(at, "неизвестная единица " + shown(name) +
                            ": ожидалось quote (цитата), line (строка) или text (текст)");
      }
      skipBlanks();
    }
    if (peek() == ';') {
      ++m_at;
      skipBlanks();
    }
    // A character no rule could use ends up here, such as a stray closing bracket or the second
    // star in "[]**".
    if (!atEnd()) {
      return fail(m_at,
                  "лишний знак " + shown(m_text.substr(m_at, 1)) + " после " + shown(before(m_at)));
    }
    // Key labels are counted over the whole text, so "1:[] | 1:[]" is refused too, although its
    // labels stand in different alternatives.
    if (m_keys > 1) return fail(m_text.size(), "ключом может быть помечен только один токен (1:)");
    return true;
  }

 private:
  bool atEnd() const { return m_at >= m_text.size(); }
  // The end of the text reads as a zero character, which matches none of the signs the rules
  // compare with, so they need no bounds check of their own.
  char peek() const { return atEnd() ? '\0' : m_text[m_at]; }

  // Every byte up to the space counts as blank, line breaks and tabs included. The cast keeps
  // Cyrillic letters, negative as signed char, from being skipped.
  void skipBlanks() {
    while (!atEnd() && static_cast<unsigned char>(m_text[m_at]) <= ' ') ++m_at;
  }

  // The text read just before `at`, for messages that say what the place follows.
  std::string_view before(std::size_t at) const {
    std::size_t b = at;
    while (b > 0 && static_cast<unsigned char>(m_text[b - 1]) <= ' ') --b;
    // Starts at the piece noted in m_lastStart if that lies before the trimmed end, otherwise at
    // most 20 characters back. For the unclosed query [word="a" the note is at offset 1, so the
    // message quotes word="a" without the bracket.
    std::size_t from = m_lastStart < b ? m_lastStart : (b > 20 ? b - 20 : 0);
    return m_text.substr(from, b - from);
  }

  // Takes an offset counted from 0 and reports it counted from 1. The message is put together in
  // UTF-8 and stored in Windows-1251. The result is always false, so a rule can fail and return in
  // one statement.
  bool fail(std::size_t at, const std::string& utf8) {
    m_error.position = at + 1;
    m_error.message = utf8ToCp1251(utf8 + ", позиция " + std::to_string(at + 1));
    return false;
  }

  // A keyword (Latin, any letter case) standing as a whole name at the current place.
  bool word(std::string_view w) {
    if (m_text.size() - m_at < w.size()) return false;
    if (!equalsIgnoreCase1251(m_text.substr(m_at, w.size()), w)) return false;
    const std::size_t after = m_at + w.size();
    // Refuses a longer name that merely begins with the keyword, such as "withins"; the cursor has
    // not moved by then.
    if (after < m_text.size() && isNameByte(static_cast<unsigned char>(m_text[after])))
      return false;
    m_at = after;
    return true;
  }

  // Takes the longest run of name characters, possibly none; an empty result leaves the cursor in
  // place and callers treat it as an error.
  std::string takeName() {
    const std::size_t b = m_at;
    while (!atEnd() && isNameByte(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
    return std::string(m_text.substr(b, m_at - b));
  }

  // Bounds the recursion, so that a long run of opening brackets or "!" cannot exhaust the stack.
  // One count covers groups, square brackets, negations and inner parentheses: in ([!(word="a")])
  // the test is read at depth 4. A depth of exactly kMaxDepth still passes.
  bool depthExceeded(int depth) {
    if (depth <= kMaxDepth) return false;
    fail(m_at, "слишком глубокая вложенность скобок (больше " + std::to_string(kMaxDepth) + ")");
    return true;
  }

  bool alternation(std::vector<Sequence>& out, int depth) {
    if (depthExceeded(depth)) return false;
    for (;;) {
      Sequence seq;
      if (!sequence(seq, depth)) return false;
      out.push_back(std::move(seq));
      skipBlanks();
      if (peek() != '|') return true;
      // Notes the bar itself, so that a query ending after it is told a token was expected after
      // «|».
      m_lastStart = m_at;
      ++m_at;
      skipBlanks();
    }
  }

  bool startsElement() const {
    const char c = peek();
    // A digit can only begin the key label "1:", but every digit is let through so that element()
    // can give the more exact message about the label.
    return c == '[' || c == '"' || c == '\'' || c == '(' || isDigit(c);
  }

  bool sequence(Sequence& out, int depth) {
    skipBlanks();
    // An empty sequence is an error, which rules out "()", "| []" and "[] |".
    if (!startsElement()) {
      if (atEnd()) return fail(m_at, "ожидался токен после " + shown(before(m_at)));
      return fail(m_at, "ожидался токен в квадратных скобках [ ] или слово в кавычках, а стоит " +
                            shown(m_text.substr(m_at, 1)));
    }
    while (startsElement()) {
      Element e;
      if (!element(e, depth)) return false;
      out.push_back(std::move(e));
      skipBlanks();
    }
    return true;
  }

  bool element(Element& e, int depth) {
    const std::size_t start = m_at;
    if (isDigit(peek())) {
      // takeName takes letters and digits together, so "12:" or "1a:" fails as a whole instead of
      // being read as 1 with a remainder. The colon must follow without a blank.
      const std::string number = takeName();
      if (number != "1" || peek() != ':') {
        return fail(start, "ожидалась метка ключа 1: перед токеном, а стоит " + shown(number));
      }
      ++m_at;
      e.key = true;
      ++m_keys;
      skipBlanks();
      // A label may stand before a single token or quoted word, not before a group in parentheses.
      if (peek() != '[' && peek() != '"' && peek() != '\'')
        return fail(m_at, "после метки 1: ожидался токен в квадратных скобках [ ]");
    }
    m_lastStart = m_at;
    const char c = peek();
    if (c == '[') {
      if (!bracket(e.token, depth)) return false;
    } else if (c == '"' || c == '\'') {
      // A bare quoted word is shorthand: "x" gives the same test as [word="x"], flags included.
      Test t;
      t.field = Field::Word;
      if (!string(t)) return false;
      e.token.op = TokenExpr::Op::Test;
      e.token.test = std::move(t);
    } else {
      ++m_at;
      e.group = true;
      if (!alternation(e.alternatives, depth + 1)) return false;
      skipBlanks();
      if (peek() != ')') {
        return fail(m_at, "ожидалась закрывающая скобка ) после " + shown(before(m_at)));
      }
      ++m_at;
    }
    // The nested rules have moved the note to their own pieces. Putting it back lets a message
    // about what follows quote this element from its label or opening sign on.
    m_lastStart = start;
    return quantifier(e);
  }

  bool number(int& out) {
    const std::size_t b = m_at;
    while (!atEnd() && isDigit(m_text[m_at])) ++m_at;
    if (m_at == b) return false;
    const auto v = parseInt32(m_text.substr(b, m_at - b));
    // A number that is too large, even one parseInt32 cannot hold, becomes kMaxRepeat + 1. The
    // digits are consumed all the same, and quantifier() reports the limit after it has checked
    // the closing brace.
    out = v && *v <= kMaxRepeat ? *v : kMaxRepeat + 1;
    return true;
  }

  // Reads an optional repetition; without one, min and max keep the defaults of Element. "*" is 0
  // to unbounded, "+" is 1 to unbounded and "?" is 0 to 1.
  bool quantifier(Element& e) {
    skipBlanks();
    const char c = peek();
    if (c == '*' || c == '+' || c == '?') {
      ++m_at;
      e.min = c == '+' ? 1 : 0;
      e.max = c == '?' ? 1 : kUnbounded;
      return true;
    }
    if (c != '{') return true;
    const std::size_t open = m_at;
    ++m_at;
    skipBlanks();
    int low = 0;
    if (!number(low)) return fail(m_at, "ожидалось число повторений после {");
    // A single number is both bounds, so {3} means exactly three; a comma replaces the upper one,
    // and {2,} leaves it open.
    int high = low;
    skipBlanks();
    if (peek() == ',') {
      ++m_at;
      skipBlanks();
      if (!number(high)) high = kUnbounded;
      skipBlanks();
    }
    if (peek() != '}') {
      return fail(
          m_at, "ожидалась закрывающая скобка } после " + shown(m_text.substr(open, m_at - open)));
    }
    ++m_at;
    // An open upper bound goes through this comparison as well, so kUnbounded must not be greater
    // than kMaxRepeat, or {2,} would be refused.
    if (low > kMaxRepeat || high > kMaxRepeat) {
      return fail(open, "число повторений больше " + std::to_string(kMaxRepeat) +
                            ": для длинных промежутков пишите []*");
    }
    if (high != kUnbounded && high < low) {
      return fail(open, "в повторении {" + std::to_string(low) + "," + std::to_string(high) +
                            "} наибольшее число меньше наименьшего");
    }
    // Refuses {0} and {0,0}, while {0,3} passes.
    if (high == 0) return fail(open, "повторение {0} не оставляет токена");
    e.min = low;
    e.max = high;
    return true;
  }

  bool bracket(TokenExpr& out, int depth) {
    ++m_at;  // '['
    skipBlanks();
    // Empty brackets match any token and get their own operation instead of an empty condition.
    if (peek() == ']') {
      ++m_at;
      out.op = TokenExpr::Op::Any;
      return true;
    }
    if (!orExpr(out, depth + 1)) return false;
    skipBlanks();
    if (peek() != ']') {
      return fail(m_at, "ожидалась закрывающая скобка ] после " + shown(before(m_at)));
    }
    ++m_at;
    return true;
  }

  // Reads operands joined by "|". Since each operand is a whole andExpr, "&" binds tighter: a | b
  // & c becomes Or(a, And(b, c)). The result is appended to out, which must come in empty.
  bool orExpr(TokenExpr& out, int depth) {
    if (depthExceeded(depth)) return false;
    TokenExpr first;
    if (!andExpr(first, depth)) return false;
    skipBlanks();
    if (peek() != '|') {
      // A lone operand is passed up without a wrapper, so an Or node always has at least two
      // arguments; andExpr does the same for And.
      out = std::move(first);
      return true;
    }
    out.op = TokenExpr::Op::Or;
    out.args.push_back(std::move(first));
    while (peek() == '|') {
      ++m_at;
      TokenExpr next;
      if (!andExpr(next, depth)) return false;
      out.args.push_back(std::move(next));
      skipBlanks();
    }
    return true;
  }

  bool andExpr(TokenExpr& out, int depth) {
    TokenExpr first;
    if (!unary(first, depth)) return false;
    skipBlanks();
    if (peek() != '&') {
      out = std::move(first);
      return true;
    }
    out.op = TokenExpr::Op::And;
    out.args.push_back(std::move(first));
    while (peek() == '&') {
      ++m_at;
      TokenExpr next;
      if (!unary(next, depth)) return false;
      out.args.push_back(std::move(next));
      skipBlanks();
    }
    return true;
  }

  // Reads a negation, a parenthesis or a single test. "!" takes only the next operand, so !a & b
  // is And(Not(a), b), while !(a & b) negates both.
  bool unary(TokenExpr& out, int depth) {
    if (depthExceeded(depth)) return false;
    skipBlanks();
    if (peek() == '!') {
      ++m_at;
      out.op = TokenExpr::Op::Not;
      // The operand is parsed straight into the new argument. The reference stays valid because
      // nothing else is added to this args vector meanwhile.
      out.args.emplace_back();
      return unary(out.args.back(), depth + 1);
    }
    if (peek() == '(') {
      ++m_at;
      // Parentheses leave no node of their own; the inner expression is written directly into out.
      if (!orExpr(out, depth + 1)) return false;
      skipBlanks();
      if (peek() != ')') {
        return fail(m_at, "ожидалась закрывающая скобка ) после " + shown(before(m_at)));
      }
      ++m_at;
      return true;
    }
    out.op = TokenExpr::Op::Test;
    return test(out.test);
  }

  // Reads name, comparison sign and quoted value. The value is not looked up among the grammemes
  // here, so an unknown one is no reading error.
  bool test(Test& t) {
    const std::size_t at = m_at;
    m_lastStart = at;
    const std::string name = takeName();
    if (name.empty()) {
      if (atEnd()) return fail(m_at, "ожидалось условие после " + shown(before(m_at)));
      return fail(m_at, "ожидалось название признака (word, lemma, pos, case ...), а стоит " +
                            shown(m_text.substr(m_at, 1)));
    }
    // Letter case is folded while the text is still Windows-1251, then the name is converted,
    // because kAttributes is in UTF-8.
    const std::string lower = cp1251ToUtf8(lowerCase1251(name));
    const AttributeName* found = nullptr;
    for (const AttributeName& a : kAttributes) {
      if (a.name == lower) found = &a;
    }
    if (found == nullptr) {
      return fail(at, "неизвестный признак " + shown(name) +
                          ": ожидалось word, lemma, pos или категория (case, number, gender, "
                          "tense, ...)");
    }
    t.field = found->field;
    t.category = found->category;
    skipBlanks();
    // Both characters are checked before either is consumed, so a lone "!" gets the message about
    // the missing sign.
    if (peek() == '!' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '=') {
      t.equal = false;
      m_at += 2;
    } else if (peek() == '=') {
      ++m_at;
    } else {
      return fail(m_at, "ожидался знак = или != после " + shown(name));
    }
    skipBlanks();
    if (peek() != '"' && peek() != '\'')
      return fail(m_at, "ожидалось значение в кавычках после " + shown(before(m_at)));
    return string(t);
  }

  // A quoted value and the %c after it. A backslash keeps the character after it, so \" is
  // a quote inside the value.
  bool string(Test& t) {
    const char quote = peek();
    const std::size_t open = m_at;
    ++m_at;
    // The place of the first character inside the quotes, counted from 1 like the positions in
    // fail().
    t.position = m_at + 1;
    std::string value;
    for (;;) {
      if (atEnd()) {
        return fail(open, std::string("ожидалась закрывающая кавычка ") + quote + " после " +
                              shown(m_text.substr(open)));
      }
      const char c = m_text[m_at++];
      if (c == quote) break;
      if (c == '\\' && !atEnd()) {
        const char next = m_text[m_at++];
        if (next != quote) value += c;
        value += next;
        continue;
      }
      value += c;
    }
    t.value = std::move(value);
    // The flag must touch the closing quote. The whole name after the percent sign is taken, so
    // %cd is refused and not read as %c.
    if (peek() == '%') {
      ++m_at;
      const std::size_t at = m_at;
      const std::string flags = takeName();
      if (flags != "c" && flags != "C") {
        return fail(at, "ожидался флаг %c (без учёта регистра) после " +
                            shown(m_text.substr(open, at - open)));
      }
      t.foldCase = true;
    }
    return true;
  }

  std::string_view m_text;
  ReadError& m_error;
  std::size_t m_at = 0;
  // Where the piece last begun starts; it serves only the quotations in messages and never steers
  // the reading.
  std::size_t m_lastStart = 0;
  int m_keys = 0;
};

// An exact comparison that respects letter case: "NOUN" is found, "noun" is not. The pointer leads
// into the constant table, or is null for an unknown name.
const GrammemeName* grammemeByName(std::string_view name) {
  for (const GrammemeName& g : kGrammemes) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

bool isRegexSpecial(char c) {
  // The string view leaves out the literal's closing zero, so a zero byte does not count as
  // special.
  return std::string_view("\\.^$|?*+()[]{}").find(c) != std::string_view::npos;
}

}  // namespace

bool read(std::string_view text, Pattern& out, ReadError& error) {
  // Both results are cleared first, so a caller can reuse its objects without remains of an
  // earlier query.
  out = Pattern{};
  error = ReadError{};
  return Reader(text, error).query(out);
}

// Gives -1 for a part of speech and for an unknown name alike; isPartOfSpeech tells the two apart.
int categoryOfGrammeme(std::string_view name) {
  const GrammemeName* g = grammemeByName(name);
  return g ? g->category : -1;
}

bool isPartOfSpeech(std::string_view name) {
  const GrammemeName* g = grammemeByName(name);
  return g && g->category < 0;
}

std::string russianName(std::string_view name) {
  const GrammemeName* g = grammemeByName(name);
  return g ? utf8ToCp1251(g->alias) : std::string();
}

// Writes a literal value so that string() reads it back with its regular expression signs still
// escaped: a.b" is written "a\.b\"" and read as a\.b". The backslash before the quote is removed
// in reading, the one before the dot is kept.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (isRegexSpecial(c) || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

bool isReadingCharacteristic(std::string_view characteristic) {
  const std::string lower = cp1251ToUtf8(lowerCase1251(characteristic));
  return std::any_of(kAttributes.begin(), kAttributes.end(), [&](const AttributeName& a) {
    // The word form is known as an attribute but gives false here, as does a name missing from the
    // table.
    return a.name == lower && a.field != Field::Word;
  });
}

// Builds a one-token query for a characteristic's value, in Windows-1251 like its arguments, or
// nothing when the characteristic is not in kAttributes.
std::optional<std::string> valueQuery(std::string_view characteristic, std::string_view value) {
  const std::string lower = cp1251ToUtf8(lowerCase1251(characteristic));
  const AttributeName* found = nullptr;
  for (const AttributeName& a : kAttributes) {
    if (a.name == lower) found = &a;
  }
  if (found == nullptr) return std::nullopt;
  const std::string utf8 = cp1251ToUtf8(value);
  switch (found->field) {
    case Field::Word:
      // The plain word form is kept in lower case: its query ignores letter case.
      if (lower == "словоформа") return "[word=" + quoted(value) + "%c]";
      return "[word=" + quoted(value) + "]";
    case Field::Lemma:
      return "[lemma=" + quoted(value) + "]";
    case Field::Pos:
    case Field::Category: {
      // A grammeme named by its description becomes its OpenCorpora name.
      std::string_view trimmed = utf8;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
      std::string name = std::string(found->field == Field::Pos ? "pos" : "");
      if (found->field == Field::Category) {
        // Indexed by category number, so the order must follow the numbering in the tables. Each
        // name must also stand in kAttributes under the same category, or read() would reject or
        // misread the query built here.
        constexpr std::array<std::string_view, kCategoryCount> kNames = {
            "case",   "number", "gender", "animacy", "aspect",     "transitivity",
            "person", "tense",  "mood",   "voice",   "involvement"};
        name = std::string(kNames[static_cast<std::size_t>(found->category)]);
      }
      for (const GrammemeName& g : kGrammemes) {
        // For "падеж" with the value "родительный падеж" or "рд" the result is [case="gent"].
        if (g.category == found->category && (g.description == trimmed || g.alias == trimmed))
          return "[" + name + "=\"" + std::string(g.name) + "\"]";
      }
      // A value that is neither a description nor a short name, such as the tag "gent" itself, is
      // quoted as it came, trailing blanks included.
      return "[" + name + "=" + quoted(value) + "]";
    }
  }
  return std::nullopt;
}

}  // namespace zirna::pattern
