#include "Vrpt/expression.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vwk::report {

namespace {

bool NameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

std::string LowerName(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct Fault {
  std::string message;
};

}  // namespace

// A recursive descent over the text: join (&) binds loosest, then + and -,
// then * and /, then a sign, a number, a field, a 'text' or (...).
class ExpressionReader {
 public:
  ExpressionReader(std::string_view s, Expression& e) : s_(s), e_(e) {}

  int Join() {
    int left = Sum();
    while (Take('&')) {
      e_.joins_ = true;
      left = Add(Expression::Node::kJoin, left, Sum());
    }
    return left;
  }

  void End() {
    Blanks();
    if (at_ < s_.size()) throw Fault{"unexpected \"" + std::string(s_.substr(at_)) + "\""};
  }

 private:
  int Sum() {
    int left = Product();
    for (;;) {
      if (Take('+'))
        left = Add(Expression::Node::kAdd, left, Product());
      else if (Take('-'))
        left = Add(Expression::Node::kSub, left, Product());
      else
        return left;
    }
  }

  int Product() {
    int left = Unary();
    for (;;) {
      if (Take('*'))
        left = Add(Expression::Node::kMul, left, Unary());
      else if (Take('/'))
        left = Add(Expression::Node::kDiv, left, Unary());
      else
        return left;
    }
  }

  int Unary() {
    if (Take('-')) return Add(Expression::Node::kNeg, Unary(), -1);
    if (Take('+')) return Unary();
    return Primary();
  }

  int Primary() {
    Blanks();
    if (++depth_ > 50) throw Fault{"the expression is nested too deeply"};
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth_};
    if (at_ >= s_.size()) throw Fault{"the expression ends too soon"};
    const char c = s_[at_];
    if (c == '(') {
      ++at_;
      const int inner = Join();
      if (!Take(')')) throw Fault{"a \"(\" has no closing \")\""};
      return inner;
    }
    if (c == '\'') {
      const auto close = s_.find('\'', at_ + 1);
      if (close == std::string_view::npos) throw Fault{"a quoted text has no closing quote"};
      Expression::Node n;
      n.kind = Expression::Node::kText;
      n.text = std::string(s_.substr(at_ + 1, close - at_ - 1));
      at_ = close + 1;
      return Push(std::move(n));
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      std::size_t end = at_;
      while (end < s_.size() && ((s_[end] >= '0' && s_[end] <= '9') || s_[end] == '.')) ++end;
      double v = 0;
      const auto [p, ec] = std::from_chars(s_.data() + at_, s_.data() + end, v);
      if (ec != std::errc() || p != s_.data() + end)
        throw Fault{"\"" + std::string(s_.substr(at_, end - at_)) + "\" is not a number"};
      at_ = end;
      Expression::Node n;
      n.kind = Expression::Node::kNumber;
      n.number = v;
      return Push(std::move(n));
    }
    if (NameChar(c)) {
      std::size_t end = at_;
      while (end < s_.size() && NameChar(s_[end])) ++end;
      const std::string name(s_.substr(at_, end - at_));
      at_ = end;
      Expression::Node n;
      n.kind = Expression::Node::kField;
      n.field = e_.fields_.size();
      for (std::size_t i = 0; i < e_.fields_.size(); ++i)
        if (LowerName(e_.fields_[i]) == LowerName(name)) n.field = i;
      if (n.field == e_.fields_.size()) e_.fields_.push_back(name);
      return Push(std::move(n));
    }
    throw Fault{"unexpected \"" + std::string(1, c) + "\""};
  }

  void Blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  int Add(Expression::Node::Kind kind, int left, int right) {
    Expression::Node n;
    n.kind = kind;
    n.left = left;
    n.right = right;
    return Push(std::move(n));
  }
  int Push(Expression::Node n) {
    e_.nodes_.push_back(std::move(n));
    return static_cast<int>(e_.nodes_.size()) - 1;
  }

  std::string_view s_;
  Expression& e_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

bool Expression::Parse(std::string_view text, Expression& out, std::string& error) {
  Expression e;
  try {
    ExpressionReader r(text, e);
    e.root_ = r.Join();
    r.End();
  } catch (const Fault& f) {
    error = f.message;
    return false;
  }
  if (e.joins_) {
    for (const Node& n : e.nodes_)
      if (n.kind != Node::kJoin && n.kind != Node::kText && n.kind != Node::kField) {
        error = "texts joined with & take fields and 'texts', no arithmetic";
        return false;
      }
  } else {
    for (const Node& n : e.nodes_)
      if (n.kind == Node::kText) {
        error = "a 'text' is joined with &";
        return false;
      }
  }
  if (e.fields_.empty()) {
    error = "the expression names no field";
    return false;
  }
  out = std::move(e);
  return true;
}

double Expression::Number(const std::function<double(std::size_t)>& number) const {
  return NumberAt(root_, number);
}

double Expression::NumberAt(int i, const std::function<double(std::size_t)>& number) const {
  const Node& n = nodes_[static_cast<std::size_t>(i)];
  switch (n.kind) {
    case Node::kNumber:
      return n.number;
    case Node::kField:
      return number(n.field);
    case Node::kNeg:
      return -NumberAt(n.left, number);
    case Node::kAdd:
      return NumberAt(n.left, number) + NumberAt(n.right, number);
    case Node::kSub:
      return NumberAt(n.left, number) - NumberAt(n.right, number);
    case Node::kMul:
      return NumberAt(n.left, number) * NumberAt(n.right, number);
    case Node::kDiv: {
      const double d = NumberAt(n.right, number);
      if (d == 0) return std::numeric_limits<double>::quiet_NaN();
      return NumberAt(n.left, number) / d;
    }
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

std::string Expression::Text(const std::function<std::string(std::size_t)>& text) const {
  std::string out;
  TextAt(root_, text, out);
  return out;
}

void Expression::TextAt(int i, const std::function<std::string(std::size_t)>& text,
                        std::string& out) const {
  const Node& n = nodes_[static_cast<std::size_t>(i)];
  switch (n.kind) {
    case Node::kText:
      out += n.text;
      return;
    case Node::kField:
      out += text(n.field);
      return;
    case Node::kJoin:
      TextAt(n.left, text, out);
      TextAt(n.right, text, out);
      return;
    default:
      return;
  }
}

}  // namespace vwk::report
