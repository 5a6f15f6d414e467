// The expression of a computed column: numbers and number fields with
// + - * / and parentheses, or texts joined with & (fields' shown values and
// 'quoted' texts). Read once, evaluated for every record.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vwk::report {

class Expression {
 public:
  // Reads an expression; false with a message in `error` when it cannot be.
  static bool Parse(std::string_view text, Expression& out, std::string& error);

  // The fields it names, in order of first use.
  const std::vector<std::string>& fields() const { return fields_; }
  // Whether it joins texts (has an &): its value is a text.
  bool joins() const { return joins_; }

  // The value of an arithmetic expression: NaN when a field is blank or a
  // division is by zero. number(i) is the value of fields()[i].
  double Number(const std::function<double(std::size_t)>& number) const;
  // The text of a joining expression; text(i) is the shown value of fields()[i].
  std::string Text(const std::function<std::string(std::size_t)>& text) const;

 private:
  struct Node {
    enum Kind { kNumber, kText, kField, kAdd, kSub, kMul, kDiv, kNeg, kJoin } kind = kNumber;
    double number = 0;
    std::string text;
    std::size_t field = 0;
    int left = -1, right = -1;
  };
  double NumberAt(int n, const std::function<double(std::size_t)>& number) const;
  void TextAt(int n, const std::function<std::string(std::size_t)>& text, std::string& out) const;
  std::vector<Node> nodes_;
  int root_ = -1;
  std::vector<std::string> fields_;
  bool joins_ = false;
  friend class ExpressionReader;
};

}  // namespace vwk::report
