// The editing operations on one screen: text, rows, blocks, and undo/redo
// over them.
#include "Vform/model/document.h"

#include <gtest/gtest.h>

#include "Vform/model/history.h"

namespace vwk::designer {
namespace {

FieldSpec Field(const std::string& name, int row, int first, int last, int type = forms::kText) {
  FieldSpec f;
  f.name = name;
  f.row = row;
  f.first = first;
  f.last = last;
  f.type = type;
  return f;
}

void Write(Document& d, int row, int col, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    TypeChar(d, row, col + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), false);
}

TEST(DesignerText, InsertAndOverwriteAndDelete) {
  struct Case {
    const char* name;
    bool insert;
    int col;
    const char* expected;  // columns 1-6 of row 1
  } cases[] = {
      {"overwrite", false, 2, "AXCDE "},
      {"insert", true, 2, "AXBCDE"},
  };
  for (const Case& c : cases) {
    Document d;
    Write(d, 1, 1, "ABCDE");
    TypeChar(d, 1, c.col, 'X', c.insert);
    EXPECT_EQ(d.canvas.rowText(1).substr(0, 6), c.expected) << c.name;
  }
  // Insert at a full row loses the last column only.
  Document d;
  d.canvas.setCh(1, 80, 'Z');
  d.canvas.setCh(1, 79, 'Y');
  TypeChar(d, 1, 1, 'A', true);
  EXPECT_EQ(d.canvas.ch(1, 80), 'Y');
  DeleteChar(d, 1, 1);
  EXPECT_EQ(d.canvas.ch(1, 79), 'Y');
  EXPECT_EQ(d.canvas.ch(1, 80), ' ');
  // Attributes stay with their cells.
  d.canvas.setAttr(2, 5, 0x1E);
  TypeChar(d, 2, 5, 'Q', false);
  EXPECT_EQ(d.canvas.attr(2, 5), 0x1E);
}

TEST(DesignerRows, FieldsGoWithTheirRowsAndRefusalsChangeNothing) {
  Document d;
  Write(d, 5, 1, "Name");
  d.fields = {Field("Name", 5, 10, 20), Field("City", 8, 10, 20)};
  ASSERT_FALSE(InsertRow(d, 6));
  EXPECT_EQ(d.fields[0].row, 5);
  EXPECT_EQ(d.fields[1].row, 9);
  EXPECT_EQ(d.canvas.rowText(5).substr(0, 4), "Name");
  ASSERT_FALSE(DeleteRow(d, 6));
  EXPECT_EQ(d.fields[1].row, 8);

  const Document before = d;
  EXPECT_TRUE(DeleteRow(d, 5));  // a field lies on it
  EXPECT_EQ(d, before);
  Document full = d;
  full.fields.push_back(Field("Last", 24, 1, 5));
  const Document fullBefore = full;
  EXPECT_TRUE(InsertRow(full, 3));  // Last would reach row 25
  EXPECT_EQ(full, fullBefore);
  Document text = d;
  Write(text, 25, 1, "x");
  EXPECT_TRUE(InsertRow(text, 3));  // row 25 holds text
}

TEST(DesignerBlocks, ColourCopyMoveAndClear) {
  Document d;
  Write(d, 2, 2, "AB");
  Write(d, 3, 2, "CD");
  d.fields = {Field("F", 3, 3, 3), Field("G", 10, 1, 5)};
  const Rect r{2, 2, 3, 3};
  ColourBlock(d, r, 14, 1, true);
  EXPECT_EQ(d.canvas.attr(2, 2), 0x9E);
  EXPECT_EQ(d.canvas.attr(3, 3), 0x9E);
  EXPECT_EQ(d.canvas.attr(3, 4), kBlankAttr);  // the sentinel next to the block

  Document copied = d;
  ASSERT_FALSE(CopyBlock(copied, r, 6, 79));  // cut at the right edge
  EXPECT_EQ(copied.canvas.ch(6, 79), 'A');
  EXPECT_EQ(copied.canvas.ch(7, 80), 'D');
  EXPECT_EQ(copied.canvas.attr(6, 80), 0x9E);
  ASSERT_EQ(copied.fields.size(), 3u);  // F went along, G was outside
  EXPECT_EQ(copied.fields[2].name, "F_2");
  EXPECT_EQ(copied.fields[2].row, 7);
  EXPECT_EQ(copied.fields[2].first, 80);

  Document moved = d;
  ASSERT_FALSE(MoveBlock(moved, r, 12, 10));
  EXPECT_EQ(moved.canvas.ch(12, 10), 'A');
  EXPECT_EQ(moved.canvas.ch(13, 11), 'D');
  EXPECT_EQ(moved.canvas.ch(2, 2), ' ');
  EXPECT_EQ(moved.canvas.attr(2, 2), 0x9E);  // left behind in its colour
  EXPECT_EQ(moved.fields[0].row, 13);        // F was inside the block
  EXPECT_EQ(moved.fields[0].first, 11);
  EXPECT_EQ(moved.fields[1].row, 10);  // G was not

  Document onto = d;
  const Document ontoBefore = onto;
  EXPECT_TRUE(MoveBlock(onto, r, 9, 1));  // F onto G's row and columns
  EXPECT_EQ(onto, ontoBefore);
  EXPECT_TRUE(MoveBlock(onto, r, 24, 1));  // F onto row 25
  EXPECT_EQ(onto, ontoBefore);

  ClearBlock(d, r);
  EXPECT_EQ(d.canvas.rowText(2).substr(0, 4), "    ");
  EXPECT_EQ(d.canvas.attr(2, 2), 0x9E);
}

TEST(DesignerBlocks, ACopiedBlockCarriesItsFieldsUnderNewNames) {
  Document d;
  FieldSpec name = Field("Name", 2, 10, 19);
  name.indexName = "NAMEIDX";
  name.was = "OLDNAME";
  FieldSpec pick = Field("Author", 3, 10, 19, forms::kChoice);
  pick.linkForm = "AUTHOR";
  pick.linkField = "Name";
  d.fields = {name, pick, Field("Name_2", 20, 1, 5), Field("Outside", 3, 30, 40)};
  const Rect r{2, 1, 3, 25};  // rows 2-3, columns 1-25: Name and Author, not Outside

  Document c = d;
  ASSERT_FALSE(CopyBlock(c, r, 10, 1));
  ASSERT_EQ(c.fields.size(), 6u);
  const FieldSpec& n = c.fields[4];
  const FieldSpec& a = c.fields[5];
  EXPECT_EQ(n.name, "Name_3");  // Name_2 is taken
  EXPECT_EQ(a.name, "Author_2");
  EXPECT_EQ(n.row, 10);
  EXPECT_EQ(n.first, 10);
  EXPECT_EQ(n.last, 19);
  EXPECT_EQ(a.row, 11);
  EXPECT_TRUE(n.indexName.empty());  // an index file is one field's
  EXPECT_TRUE(n.was.empty());        // a new field, not the old one renamed
  EXPECT_EQ(a.linkForm, "AUTHOR");
  EXPECT_EQ(a.linkField, "Name");
  EXPECT_EQ(a.type, forms::kChoice);
  // A copy of the copy counts on from the original's number.
  Document again = c;
  ASSERT_FALSE(CopyBlock(again, Rect{10, 1, 10, 25}, 14, 1));
  EXPECT_EQ(again.fields.back().name, "Name_4");

  // Refused, changing nothing: over a field, over the block's own fields,
  // onto row 25.
  struct Case {
    const char* name;
    int row, col;
    const char* says;
  } refused[] = {
      {"onto another field", 3, 25, "overlap field Outside"},
      {"onto its own fields", 2, 5, "overlap field Name"},
      {"onto the status row", 24, 1, "leave the rows"},
  };
  for (const Case& k : refused) {
    Document x = d;
    const auto why = CopyBlock(x, r, k.row, k.col);
    ASSERT_TRUE(why) << k.name;
    EXPECT_NE(why->find(k.says), std::string::npos) << k.name << ": " << *why;
    EXPECT_EQ(x, d) << k.name;
  }
}

TEST(DesignerHistory, UndoesAndRedoesMoreThanAHundredSteps) {
  Document d;
  History h;
  std::vector<Document> seen{d};
  for (int i = 0; i < 150; ++i) {
    h.record(d);
    TypeChar(d, 1 + i / 80, 1 + i % 80, static_cast<std::uint8_t>('a' + i % 26), false);
    seen.push_back(d);
  }
  for (int i = 149; i >= 0; --i) {
    ASSERT_TRUE(h.undo(d));
    ASSERT_EQ(d, seen[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_FALSE(h.undo(d));
  for (int i = 1; i <= 150; ++i) {
    ASSERT_TRUE(h.redo(d));
    ASSERT_EQ(d, seen[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_FALSE(h.redo(d));
  // A change after undo drops the redo.
  h.undo(d);
  h.record(d);
  TypeChar(d, 5, 5, 'Z', false);
  EXPECT_FALSE(h.canRedo());
  // The oldest steps go beyond the limit.
  History small;
  Document e;
  for (std::size_t i = 0; i < History::kSteps + 10; ++i) {
    small.record(e);
    TypeChar(e, 1, 1, static_cast<std::uint8_t>('a' + i % 26), false);
  }
  std::size_t undone = 0;
  while (small.undo(e)) ++undone;
  EXPECT_EQ(undone, History::kSteps);
}

}  // namespace
}  // namespace vwk::designer
