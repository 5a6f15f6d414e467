#include "Vform/ui/help_texts.h"

#include <utility>

namespace vwk::designer {

namespace {

struct Topic {
  const char* name;
  std::vector<std::string> lines;
};

const std::vector<Topic>& Topics() {
  static const std::vector<Topic> topics = {
      {"canvas",
       {"Painting the screen",
        "Type anywhere: the text takes the colours of the cells it is typed on.",
        "Ins switches insert and overwrite; Del and Backspace remove characters.",
        "Arrows, Home/End (row), PgUp/PgDn (top, bottom) move; Enter goes down a",
        "row to where the typing began.  Tab / Shift+Tab go from field to field.",
        "F3   a character by its code (Enter alone: a table of all 256)",
        "F4   the line pen: single, double, off.  With it the arrows draw lines",
        "     that join where they meet; a drag with the mouse draws too.",
        "F5   mark a block (or drag with the mouse) to colour, copy, move, clear",
        "F6   a new field here (or the field's properties when on a field)",
        "     A field dragged with the mouse moves; dragged by its last column,",
        "     it is resized.", "F7   the fields in entry order (Ctrl+O shows it on the fields)",
        "F8   try the form", "F9   the form's help screen / back to the form",
        "F2   Save          Ctrl+Z undo, Ctrl+R redo (200 steps)",
        "Ctrl+N inserts a row, Ctrl+Y deletes one.  F10 or Esc: the menu bar;",
        "Ctrl+C ends the designer (after asking about unsaved changes)."}},
      {"block",
       {"A marked block", "The arrows (or a drag) move the block's far corner; then:",
        "C  colour it (a name such as \"yellow on blue\", or Enter for the lists)",
        "K  copy it: move the cursor to the copy's top left corner, press Enter",
        "M  move it there (fields wholly inside move with it)",
        "X or Del  clear its characters (the colours stay)",
        "S / D  draw a single or double box along its edges", "Esc  leave the block unmarked."}},
      {"mark",
       {"A new field", "Left and Right widen the field along its row; Enter chooses its type",
        "from the list, then its properties.  Esc: no field.",
        "A field may not overlap another, and lies on rows 1 to 24."}},
      {"properties",
       {"A field's properties", "Up/Down or Tab move between the lines; type into a line's value.",
        "Type, Linked form and Linked field: Enter shows the list.",
        "Index: Enter proposes a name (an index file NAME.NDX); blank for none.",
        "Row and Columns move and resize the field.  Order is its place in",
        "the entry order (and in the record).  No entry: Y keeps the cursor out.",
        "F10 keeps the properties; a refusal is told on the bottom row and",
        "the cursor goes to the line at fault.  F9 removes the field.",
        "Esc leaves the field as it was."}},
      {"fields",
       {"The fields in entry order",
        "Up/Down (or a click) choose a field; - or Ctrl+PgUp moves it one place",
        "earlier, + or Ctrl+PgDn one later; a drag with the mouse takes it",
        "along.  Each move is undone by Ctrl+Z.  Enter shows its properties.",
        "Esc or F10 goes back to the screen."}},
      {"types",
       {"Field types", "TEXT, UPPER (capitals), INTEGER, SINGLE, DOUBLE, MONEY: free widths.",
        "DATE 10 columns, PHONE 14, SSN 11, ZIP 10, TOGGLE 1 (two characters).",
        "DIGITS: digits only.  CHOICE: a record of a linked form chosen from a",
        "list.  LINKCOPY: a copy of a linked form's field; LINKREF: shows it."}},
      {"forms", {"Forms", "Choose a form to paint it.  Esc goes back."}},
      {"menu",
       {"The menu bar", "File: a new application, open one, Save, Save As (a copy elsewhere).",
        "Form: choose, add, rename (its files too) and remove forms; its help",
        "screen; try the form with its records (nothing is saved).",
        "Edit: undo, redo, a block, a character, the line pen, rows.",
        "Field: a new field, its properties, the list in entry order.",
        "Left/Right choose a menu, Enter an item, Esc goes back."}},
      {"colours",
       {"Colours", "16 foregrounds, 8 backgrounds, and blink.  Choose from the lists,",
        "Esc leaves the colours as they were."}},
      {"characters",
       {"Characters", "The arrows choose one of the 256 characters, Enter types it at the",
        "cursor, Esc goes back."}},
      {"preview",
       {"Trying the form", "The form as the forms program shows it, with its records: type into",
        "the fields, Tab and Shift+Tab move, F3/F4 step through the records,",
        "F9 then Shift+F4 queries by form.  Nothing is saved: Esc goes back."}},
      {"plan",
       {"Changing a form that holds records",
        "The plan says for each field whether it is kept, moved, renamed, added,",
        "removed or retyped, and for each loss how many records lose a value and",
        "the first of them.  Yes carries it out: the old data file and definition",
        "stay beside the new ones as FORM.DBK and FORM.FBK.  N or Esc saves nothing;",
        "PgUp and PgDn page through a long plan."}},
      {"start",
       {"The form designer", "File, New Application makes an application; File, Open Application",
        "opens one.  Then Form, New Form or Choose Form."}},
  };
  return topics;
}

}  // namespace

std::vector<std::string> HelpText(std::string_view topic) {
  for (const Topic& t : Topics())
    if (topic == t.name) return t.lines;
  return {"No help here."};
}

}  // namespace vwk::designer
