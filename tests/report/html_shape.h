// A report's HTML page read back for tests: by a strict tag parser (its
// tables, rows and cells with their classes and text) and by tidy where it
// is installed; and a CSV text split into its fields.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vwk::test {

// The page read by a strict tag parser: every element closed in order (void
// elements aside), the tables by class, and of each table row its class and
// cells (a colspan counting its columns) with their classes and text.
struct HtmlCell {
  std::string cls, text;
  int span = 1;
};
struct HtmlRow {
  std::string cls;
  bool head = false;  // in <thead>
  std::vector<HtmlCell> cells;
  int Columns() const {
    int n = 0;
    for (const auto& c : cells) n += c.span;
    return n;
  }
};
struct HtmlShape {
  std::string fault;                  // "" when well formed
  std::map<std::string, int> tables;  // class -> count
  std::vector<HtmlRow> rows;
  std::vector<std::string> titles;  // the texts of the titles block, in order
  std::string style;
  int headings2 = 0;
};

inline std::string Attribute(const std::string& tag, const std::string& name) {
  const auto c = tag.find(" " + name + "=\"");
  if (c == std::string::npos) return {};
  const auto from = c + name.size() + 3;
  return tag.substr(from, tag.find('"', from) - from);
}

inline HtmlShape ReadHtml(const std::string& html) {
  static const std::set<std::string> kVoid = {"meta", "br", "hr", "img", "link", "input"};
  HtmlShape shape;
  std::vector<std::string> open;
  std::size_t i = 0;
  bool inTitles = false;
  std::string* text = nullptr;  // where the text between tags goes
  while (i < html.size()) {
    const auto lt = html.find('<', i);
    if (text) *text += html.substr(i, lt - i);
    if (lt == std::string::npos) break;
    const auto end = html.find('>', lt);
    if (end == std::string::npos) {
      shape.fault = "a tag without >";
      return shape;
    }
    std::string tag = html.substr(lt + 1, end - lt - 1);
    i = end + 1;
    if (tag.starts_with("!")) continue;
    const bool closing = tag.starts_with("/");
    if (closing) tag.erase(0, 1);
    const std::string name = tag.substr(0, tag.find(' '));
    if (closing) {
      if (open.empty() || open.back() != name) {
        shape.fault =
            "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
        return shape;
      }
      open.pop_back();
      if (name == "div") inTitles = false;
      text = nullptr;
      continue;
    }
    const bool inHead = std::find(open.begin(), open.end(), "thead") != open.end();
    if (name == "table") ++shape.tables[Attribute(tag, "class")];
    if (name == "h2") ++shape.headings2;
    if (name == "div" && Attribute(tag, "class") == "titles") inTitles = true;
    if (inTitles && (name == "h1" || name == "p")) {
      shape.titles.emplace_back();
      text = &shape.titles.back();
    }
    if (name == "style") text = &shape.style;
    if (name == "tr") shape.rows.push_back({Attribute(tag, "class"), inHead, {}});
    if ((name == "td" || name == "th") && !shape.rows.empty()) {
      const std::string span = Attribute(tag, "colspan");
      shape.rows.back().cells.push_back(
          {Attribute(tag, "class"), "", span.empty() ? 1 : std::stoi(span)});
      text = &shape.rows.back().cells.back().text;
    }
    if (!kVoid.contains(name)) open.push_back(name);
  }
  if (!open.empty()) shape.fault = "<" + open.back() + "> is not closed";
  const auto decode = [](std::string& t) {
    for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
      for (std::size_t at; (at = t.find(entity)) != std::string::npos;)
        t.replace(at, entity.size(), c);
  };
  for (auto& t : shape.titles) decode(t);
  for (auto& r : shape.rows)
    for (auto& c : r.cells) decode(c.text);
  return shape;
}

// What a person reading the page needs of it: one table; every row as wide
// as the headings; every title; the record rows' numbers right-aligned; no
// page break the definition does not ask for.
inline void CheckReportPage(const HtmlShape& shape, const std::vector<std::string>& titles,
                            const std::vector<bool>& numeric, int groupHeaders, int breaks) {
  EXPECT_EQ(shape.fault, "");
  EXPECT_EQ(shape.tables.size(), 1u);
  EXPECT_EQ(shape.tables.count("report"), 1u);
  EXPECT_EQ(shape.titles, titles);
  ASSERT_FALSE(shape.rows.empty());
  ASSERT_TRUE(shape.rows.front().head);
  const int columns = shape.rows.front().Columns();
  EXPECT_EQ(columns, static_cast<int>(numeric.size()));
  int headers = 0, pageBreaks = 0;
  for (const HtmlRow& r : shape.rows) {
    EXPECT_EQ(r.Columns(), columns) << r.cls;
    if (r.cls.find("group") != std::string::npos) ++headers;
    if (r.cls.find("next") != std::string::npos) ++pageBreaks;
    if (r.cls.empty() && !r.head) {  // a record
      for (std::size_t c = 0; c < r.cells.size() && c < numeric.size(); ++c)
        EXPECT_EQ(r.cells[c].cls == "num", numeric[c]) << c << " " << r.cells[c].text;
    }
  }
  EXPECT_EQ(headers, groupHeaders);
  EXPECT_EQ(pageBreaks, breaks);
}

// The page as an HTML checker reads it: no errors from tidy (its warnings
// aside), where tidy is installed.
inline void TidyFindsNoErrors(const std::string& html) {
  if (std::system("command -v tidy >/dev/null 2>&1") != 0) {
    std::cout << "[  SKIPPED ] tidy is not installed: the page is not checked by it\n";
    return;
  }
  // One file per test program: the tests run side by side (and other
  // builds beside them), and a shared name let one check read another's page.
  const std::string path =
      testing::TempDir() + "vrpt_tidy_check." + std::to_string(::getpid()) + ".html";
  std::ofstream(path, std::ios::binary) << html;
  const std::string command = "tidy -errors -quiet '" + path + "' >/dev/null 2>&1";
  // 0: no warnings, 1: warnings only, 2: errors.
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << html;
  std::remove(path.c_str());
}

// The rows of a CSV text (CRLF or LF line ends, fields in double quotes
// with "" for a quote), each as its fields.
inline std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    any = true;
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace vwk::test
